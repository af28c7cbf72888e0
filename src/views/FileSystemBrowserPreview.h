#pragma once

#include <QWidget>

class QLabel;

// The last column of the file browser when a file is chosen: the file's icon, its whole name, its kind, size
// and the time it was last changed, instead of an empty column.
class FileSystemBrowserPreview : public QWidget {
    Q_OBJECT
public:
    explicit FileSystemBrowserPreview(QWidget* parent = nullptr);

    void showFile(const QString& path);
    QString shownPath() const { return m_path; }

private:
    QString m_path;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_kind;
    QLabel* m_size;
    QLabel* m_modified;
};
