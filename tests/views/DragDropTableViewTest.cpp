/*
 * Sends synthetic drag enter, move and drop events to the viewport of a DragDropTableView and
 * checks which are accepted, with which action, and which paths reach the delegate. Each test
 * builds real files in a temporary tree, wraps their paths as URLs in mime data and runs them
 * through the fixture's enter() and drop(). The recorder, set as delegate before each test,
 * collects what the table hands on. Drops are refused until registerDragAndDrop() is called, so
 * tests that expect one to be taken call it first.
 */
#include "views/DragDropTableView.h"

#include "TempTree.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Decodes the raw bytes back to QString so they compare directly with the tree's paths. The list
// is never cleared, so it covers every drop made so far in a test.
class Recorder : public DragDropTableView::DropDelegate {
public:
    void copyDroppedPathsToNJB(const QList<QByteArray>& rawPaths) override {
        for (const QByteArray& path : rawPaths)
            paths << QFile::decodeName(path);
    }
    QStringList paths;
};

class DragDropTableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        table.setDropDelegate(&recorder);
        // The size gives the viewport a real area, whose centre is where the events are aimed.
        table.resize(400, 300);
        table.show();
    }

    static std::unique_ptr<QMimeData> mimeFor(const QList<QUrl>& urls) {
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls(urls);
        return mime;
    }
    // The caller keeps the mime data alive while events use it, since a Qt drop event holds only a
    // plain pointer to it.
    std::unique_ptr<QMimeData> filesMime(const QStringList& paths) const {
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        return mimeFor(urls);
    }

    // What a drag over the table is offered: the accepted action, or IgnoreAction when refused.
    Qt::DropAction enter(const QMimeData& mime) {
        const QPoint at = table.viewport()->rect().center();
        QDragEnterEvent enterEvent(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                                   Qt::NoModifier);
        // Starting out ignored means an accepted state can only come from the handling of the
        // event.
        enterEvent.ignore();
        QCoreApplication::sendEvent(table.viewport(), &enterEvent);
        QDragMoveEvent moveEvent(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        moveEvent.ignore();
        QCoreApplication::sendEvent(table.viewport(), &moveEvent);
        EXPECT_EQ(enterEvent.isAccepted(), moveEvent.isAccepted());
        // Acceptance has to be tested first, because a refused event still carries a proposed drop
        // action.
        if (!enterEvent.isAccepted())
            return Qt::IgnoreAction;
        EXPECT_EQ(enterEvent.dropAction(), moveEvent.dropAction());
        return enterEvent.dropAction();
    }
    // Drags onto the table and drops there; whether the drop was taken. The application delivers a drop only
    // where the drag was accepted, as a real drag would be.
    bool drop(const QMimeData& mime) {
        // The returned action is dropped, but the expectations inside enter() still count.
        enter(mime);
        QDropEvent event(QPointF(table.viewport()->rect().center()), Qt::CopyAction | Qt::MoveAction, &mime,
                         Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        QCoreApplication::sendEvent(table.viewport(), &event);
        if (event.isAccepted()) {
            // Move is offered too, yet must not be chosen: a source told of a move may remove its
            // original.
            EXPECT_EQ(event.dropAction(), Qt::CopyAction);
        }
        return event.isAccepted();
    }

    // Members are destroyed in reverse order, so the table goes before the recorder it was given
    // as delegate.
    TempTree tree;
    Recorder recorder;
    DragDropTableView table;
};

TEST_F(DragDropTableViewTest, RefusesDropsUntilRegisteredAndWhileDisallowed) {
    const auto mime = filesMime({tree.file(u"a.mp3"_s)});
    EXPECT_FALSE(table.acceptDrops());
    EXPECT_EQ(enter(*mime), Qt::IgnoreAction);
    EXPECT_FALSE(drop(*mime));

    table.registerDragAndDrop();
    EXPECT_TRUE(table.viewport()->acceptDrops());
    table.disallowCopies();
    EXPECT_EQ(enter(*mime), Qt::IgnoreAction);
    EXPECT_FALSE(drop(*mime));
    // Called directly, without any event, to show that the operation itself refuses while copies
    // are disallowed.
    EXPECT_FALSE(table.performDragOperation(mime.get()));
    EXPECT_TRUE(recorder.paths.isEmpty());

    table.allowCopies();
    EXPECT_EQ(enter(*mime), Qt::CopyAction);
    EXPECT_TRUE(drop(*mime));
    EXPECT_EQ(recorder.paths, QStringList{tree.path(u"a.mp3"_s)});

    table.disallowCopies();
    EXPECT_EQ(enter(*mime), Qt::IgnoreAction);
    EXPECT_FALSE(drop(*mime));
    // Still the one path from the allowed drop; the refused one added nothing.
    EXPECT_EQ(recorder.paths.size(), 1);
}

TEST_F(DragDropTableViewTest, DroppedFilesAndFoldersGoOnInTheSourceOrder) {
    table.registerDragAndDrop();
    tree.file(u"Album/Bonus/03.mp3"_s);
    tree.file(u"b.mp3"_s);
    tree.folder(u"Empty"_s);
    // The order is deliberately not alphabetical, and one folder is given with a trailing slash
    // that is expected to be gone afterwards. Three entries in give three out: 03.mp3 inside
    // Album/Bonus is not listed.
    const QStringList dropped{tree.path(u"b.mp3"_s), tree.path(u"Album/Bonus/"_s), tree.path(u"Empty"_s)};
    const auto mime = filesMime(dropped);
    EXPECT_EQ(enter(*mime), Qt::CopyAction);
    EXPECT_TRUE(drop(*mime));
    // Folders are expanded by the tab, off the main thread.
    EXPECT_EQ(recorder.paths,
              (QStringList{tree.path(u"b.mp3"_s), tree.path(u"Album/Bonus"_s), tree.path(u"Empty"_s)}));
}

TEST_F(DragDropTableViewTest, OnlyLocalFilesAreTaken) {
    table.registerDragAndDrop();
    const QString local = tree.file(u"a.mp3"_s);
    const auto remote = mimeFor({QUrl(u"https://example.org/song.mp3"_s)});
    EXPECT_EQ(enter(*remote), Qt::IgnoreAction);
    EXPECT_FALSE(drop(*remote));

    QMimeData text;
    // The text spells the path of an existing file, but without a URL it does not count as one.
    text.setText(local);
    EXPECT_EQ(enter(text), Qt::IgnoreAction);
    EXPECT_FALSE(drop(text));
    EXPECT_TRUE(recorder.paths.isEmpty());

    // One local file is enough for the drag to be accepted; the remote URL ahead of it is left
    // out.
    const auto mixed = mimeFor({QUrl(u"https://example.org/song.mp3"_s), QUrl::fromLocalFile(local)});
    EXPECT_EQ(enter(*mixed), Qt::CopyAction);
    EXPECT_TRUE(drop(*mixed));
    EXPECT_EQ(recorder.paths, QStringList{local});
}

TEST_F(DragDropTableViewTest, VanishedPathsAreSkippedWithALogLine) {
    table.registerDragAndDrop();
    const QString kept = tree.file(u"kept.mp3"_s);
    const QString gone = tree.file(u"gone.mp3"_s);
    // The link itself exists but its target was never created, so it is reported like a missing
    // file.
    const QString broken = tree.link(u"broken.mp3"_s, tree.path(u"nowhere"_s));
    const auto mime = filesMime({gone, broken, kept});
    // Removed only after the mime data was built, as when a file disappears during a drag.
    ASSERT_TRUE(QFile::remove(gone));

    Log::Capture log;
    EXPECT_TRUE(drop(*mime));
    EXPECT_EQ(recorder.paths, QStringList{kept});
    EXPECT_TRUE(log.contains(u"Skipping dropped path %1: it does not exist"_s.arg(gone)));
    EXPECT_TRUE(log.contains(u"Skipping dropped path %1: it does not exist"_s.arg(broken)));
}

TEST_F(DragDropTableViewTest, AnUnreadableFileIsHandedOnAndAnUnreadableFolderSkippedWithALogLine) {
    table.registerDragAndDrop();
    Log::Capture log;
    const QString locked = tree.file(u"locked.mp3"_s);
    const QString closed = tree.folder(u"closed"_s);
    // Has to be created before the folder loses its permissions.
    tree.file(u"closed/inside.mp3"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0), 0);
    // The result is kept rather than checked here, so that the folder's permissions are restored
    // before anything can end the test. Where permissions do not bind, the drop is not even tried.
    const bool taken = TempTree::unreadable(locked) && drop(*filesMime({closed, locked}));
    // The temporary folder must be able to go again.
    ::chmod(QFile::encodeName(closed).constData(), 0700);
    // The file still has mode 0, so this gives the same answer as before the drop.
    if (!TempTree::unreadable(locked))
        GTEST_SKIP() << "permissions do not bind this user (root)";
    // The upload of the unreadable file is what fails, with the reason where the user sees it, as a copy
    // does.
    EXPECT_TRUE(taken);
    EXPECT_EQ(recorder.paths, QStringList{locked});
    EXPECT_TRUE(log.contains(u"Skipping dropped path %1: it cannot be read"_s.arg(closed)));
    EXPECT_FALSE(log.contains(u"Skipping dropped path %1: it cannot be read"_s.arg(locked)));
}

} // namespace
