#pragma once

#include <QStringList>
#include <QTableView>

class QMimeData;

// The device table as a drop target for files and folders from the desktop: the dropped files and folders go
// to the delegate, which copies them as the copy command does.
class DragDropTableView : public QTableView {
    Q_OBJECT
public:
    // The tab that owns the table.
    class DropDelegate {
    public:
        virtual ~DropDelegate() = default;
        // The paths in the file system's bytes, in the drag source's order: their names need not be valid
        // text.
        virtual void copyDroppedPathsToNJB(const QList<QByteArray>& rawPaths) = 0;
    };

    // The tab whose selected rows can be dragged out of the table.
    class DragSource {
    public:
        virtual ~DragSource() = default;
        // What a drag of the selected rows carries; null when there is nothing to drag.
        virtual QMimeData* mimeDataForDraggedRows() = 0;
    };

    explicit DragDropTableView(QWidget* parent = nullptr);
    ~DragDropTableView() override;

    void setDropDelegate(DropDelegate* delegate) { m_dropDelegate = delegate; }
    // The selected rows can be dragged out from now on (null: no more).
    void setDragSource(DragSource* source);

    // Makes the table a drop target for local file names and accepts drops from now on.
    void registerDragAndDrop();
    void allowCopies() { m_allowCopies = true; }
    void disallowCopies() { m_allowCopies = false; }
    bool copiesAllowed() const { return m_allowCopies; }

    // The local files that mime offers, in the drag source's order, as the file system's bytes; other URLs
    // are left out.
    static QList<QByteArray> localPaths(const QMimeData* mime);
    // Hands on the dropped paths that are there and that can be listed; whether at least one was.
    bool performDragOperation(const QMimeData* mime);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool offersFiles(const QMimeData* mime) const;

    bool m_registered = false;
    bool m_allowCopies = false;
    DropDelegate* m_dropDelegate = nullptr;
    DragSource* m_dragSource = nullptr;
};
