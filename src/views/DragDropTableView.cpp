#include "DragDropTableView.h"

#include "FileSystemBrowser.h"
#include "platform/Log.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

DragDropTableView::DragDropTableView(QWidget* parent) : QTableView(parent) {}

DragDropTableView::~DragDropTableView() = default;

void DragDropTableView::registerDragAndDrop() {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // The whole table is the target: no row or gap between rows is marked.
    setDropIndicatorShown(false);
    m_fsBrowser = std::make_unique<FileSystemBrowser>();
    m_allowCopies = true;
}

QStringList DragDropTableView::localPaths(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(QDir::cleanPath(url.toLocalFile()));
    }
    return paths;
}

bool DragDropTableView::offersFiles(const QMimeData* mime) const {
    return m_fsBrowser && !localPaths(mime).isEmpty();
}

bool DragDropTableView::performDragOperation(const QMimeData* mime) {
    if (!m_allowCopies || !m_fsBrowser)
        return false;
    QStringList files;
    for (const QString& path : localPaths(mime)) {
        const QFileInfo info(path);
        // The drag may have been started long before the drop; the file can be gone or locked by now.
        if (!info.exists()) {
            Log::write(QStringLiteral("Skipping dropped path %1: it does not exist").arg(path));
            continue;
        }
        // An unreadable file goes on like any other, so that its upload fails in a row of its own as it does
        // for the copy command; an unreadable folder cannot be listed.
        if (info.isDir() && !FileSystemBrowserNode::isReadablePath(path)) {
            Log::write(QStringLiteral("Skipping dropped path %1: it cannot be read").arg(path));
            continue;
        }
        m_fsBrowser->addContentsOfNode(FileSystemBrowserNode(nullptr, path), files);
    }
    if (m_dropDelegate) {
        for (const QString& file : files)
            m_dropDelegate->copyFileToNJB(file);
    }
    return !files.isEmpty();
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
