#include "DragDropTableView.h"

#include "FileSystemBrowserNode.h"
#include "platform/Log.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

DragDropTableView::DragDropTableView(QWidget* parent) : QTableView(parent) {}

DragDropTableView::~DragDropTableView() = default;

void DragDropTableView::registerDragAndDrop() {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(m_dragSource ? QAbstractItemView::DragDrop : QAbstractItemView::DropOnly);
    // The whole table is the target: no row or gap between rows is marked.
    setDropIndicatorShown(false);
    m_registered = true;
    m_allowCopies = true;
}

void DragDropTableView::setDragSource(DragSource* source) {
    m_dragSource = source;
    setDragEnabled(source != nullptr);
}

void DragDropTableView::startDrag(Qt::DropActions) {
    QMimeData* mime = m_dragSource ? m_dragSource->mimeDataForDraggedRows() : nullptr;
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

QList<QByteArray> DragDropTableView::localPaths(const QMimeData* mime) {
    QList<QByteArray> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty())
            continue;
        // The path's own bytes, from its percent-encoded form: the decoded text loses a name that is not
        // valid UTF-8.
        QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        if (FileSystemBrowserNode::isTextPath(path))
            path = QFile::encodeName(QDir::cleanPath(QFile::decodeName(path)));
        paths.append(path);
    }
    return paths;
}

bool DragDropTableView::offersFiles(const QMimeData* mime) const {
    return m_registered && !localPaths(mime).isEmpty();
}

bool DragDropTableView::performDragOperation(const QMimeData* mime) {
    if (!m_allowCopies || !m_registered)
        return false;
    QList<QByteArray> paths;
    for (const QByteArray& path : localPaths(mime)) {
        const QString shown = FileSystemBrowserNode::displayName(path);
        struct stat status {};
        // The drag may have been started long before the drop; the file can be gone or locked by now.
        if (::stat(path.constData(), &status) != 0) {
            Log::write(QStringLiteral("Skipping dropped path %1: it does not exist").arg(shown));
            continue;
        }
        // An unreadable file goes on like any other, so that its upload fails in a row of its own as it does
        // for the copy command; an unreadable folder cannot be listed.
        if (S_ISDIR(status.st_mode) && !FileSystemBrowserNode::isReadablePath(path)) {
            Log::write(QStringLiteral("Skipping dropped path %1: it cannot be read").arg(shown));
            continue;
        }
        paths.append(path);
    }
    if (m_dropDelegate && !paths.isEmpty())
        m_dropDelegate->copyDroppedPathsToNJB(paths);
    return !paths.isEmpty();
}

void DragDropTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (m_allowCopies && offersFiles(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DragDropTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (m_allowCopies && offersFiles(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DragDropTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
}

void DragDropTableView::dropEvent(QDropEvent* event) {
    // possibleActions is what the drag source permits, so a source that offers only a move is
    // refused here instead of being treated as a copy.
    if (!m_allowCopies || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    if (performDragOperation(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
