#pragma once

#include <QStringList>
#include <QTableView>

#include <memory>

class FileSystemBrowser;
class QMimeData;

// The device table as a drop target for files and folders from the desktop: each dropped file, and every
// visible file inside each dropped folder, goes to the delegate one by one, as the copy command does.
class DragDropTableView : public QTableView {
    Q_OBJECT
public:
    // The tab that owns the table.
    class DropDelegate {
    public:
        virtual ~DropDelegate() = default;
        virtual void copyFileToNJB(const QString& path) = 0;
    };

    explicit DragDropTableView(QWidget* parent = nullptr);
    ~DragDropTableView() override;

    void setDropDelegate(DropDelegate* delegate) { m_dropDelegate = delegate; }

    // Makes the table a drop target for local file names and accepts drops from now on.
    void registerDragAndDrop();
    void allowCopies() { m_allowCopies = true; }
    void disallowCopies() { m_allowCopies = false; }
    bool copiesAllowed() const { return m_allowCopies; }

    // The local files that mime offers, in the drag source's order; other URLs are left out.
    static QStringList localPaths(const QMimeData* mime);
    // Expands the dropped paths and hands each file on; whether at least one was.
    bool performDragOperation(const QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool offersFiles(const QMimeData* mime) const;

    std::unique_ptr<FileSystemBrowser> m_fsBrowser;
    bool m_allowCopies = false;
    DropDelegate* m_dropDelegate = nullptr;
};
