#pragma once

#include <QStringList>
#include <QTableView>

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
        // The file in the file system's bytes: its name need not be valid text.
        virtual void copyDroppedFileToNJB(const QByteArray& rawPath) = 0;
    };

    explicit DragDropTableView(QWidget* parent = nullptr);
    ~DragDropTableView() override;

    void setDropDelegate(DropDelegate* delegate) { m_dropDelegate = delegate; }
    DropDelegate* dropDelegate() const { return m_dropDelegate; }

    // Makes the table a drop target for local file names and accepts drops from now on.
    void registerDragAndDrop();
    void allowCopies() { m_allowCopies = true; }
    void disallowCopies() { m_allowCopies = false; }
    bool copiesAllowed() const { return m_allowCopies; }

    // The local files that mime offers, in the drag source's order, as the file system's bytes; other URLs
    // are left out.
    static QList<QByteArray> localPaths(const QMimeData* mime);
    // Expands the dropped paths and hands each file on; whether at least one was.
    bool performDragOperation(const QMimeData* mime);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool offersFiles(const QMimeData* mime) const;

    bool m_registered = false;
    bool m_allowCopies = false;
    DropDelegate* m_dropDelegate = nullptr;
};
