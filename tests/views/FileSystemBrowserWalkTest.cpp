/*
 * Runs the folder walk over small trees built on disk and checks which files, empty folders and
 * left-out links come back. Two tests go through a fixture helper that encodes the chosen paths,
 * calls the static collect on the test's own thread and checks its counter; the results are then
 * compared as paths relative to the tree. The last test calls collect directly with the cancel
 * flag set, then lets a walk object do the same work through start and takeResult.
 */
#include "views/FileSystemBrowserWalk.h"

#include "TempTree.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class FileSystemBrowserWalkTest : public ::testing::Test {
protected:
    // The walk on the caller's thread, with the paths relative to the tree and as text.
    FileSystemBrowserWalk::Result walk(const QStringList& chosen) {
        QList<QByteArray> raw;
        for (const QString& path : chosen)
            raw << QFile::encodeName(tree.path(path));
        std::atomic<bool> cancel{false};
        std::atomic<qsizetype> found{0};
        FileSystemBrowserWalk::Result result = FileSystemBrowserWalk::collect(raw, cancel, found);
        // The counter has to agree with the list at the end, whatever was chosen, so each walk
        // made through this helper checks it.
        EXPECT_EQ(found.load(), result.files.size());
        EXPECT_FALSE(result.cancelled);
        return result;
    }
    QStringList relative(const QList<QByteArray>& paths) const {
        QStringList list;
        // The extra 1 drops the slash after the root: with a root of 6 characters,
        // "/tmp/x/Album/01.mp3" is cut at 7 and leaves "Album/01.mp3".
        for (const QByteArray& path : paths)
            list << QFile::decodeName(path).mid(tree.root().size() + 1);
        return list;
    }

    TempTree tree;
};

TEST_F(FileSystemBrowserWalkTest, FoldersExpandInNameOrderAndTheChosenOrderIsKept) {
    // 02 is made before 01, so a result in order of creation would fail the first case.
    tree.file(u"Album/02.mp3"_s);
    tree.file(u"Album/01.mp3"_s);
    tree.file(u"Album/.DS_Store"_s);
    tree.file(u"Album/Bonus/03.mp3"_s);
    tree.file(u"Album/.hiddenFolder/04.mp3"_s);
    tree.file(u".x.mp3"_s);
    tree.file(u"b.mp3"_s);
    tree.file(u"a.mp3"_s);
    tree.folder(u"Empty/Inner"_s);
    // Hidden names are skipped inside a folder but kept when chosen themselves. Empty is not
    // reported, as it holds Inner; a missing path comes back as a file.
    const struct {
        const char* name;
        QStringList chosen;
        QStringList files;
        QStringList emptyFolders;
    } cases[] = {
        {"folder", {u"Album"_s}, {u"Album/01.mp3"_s, u"Album/02.mp3"_s, u"Album/Bonus/03.mp3"_s}, {}},
        {"hidden file itself", {u".x.mp3"_s}, {u".x.mp3"_s}, {}},
        {"chosen order", {u"b.mp3"_s, u"a.mp3"_s}, {u"b.mp3"_s, u"a.mp3"_s}, {}},
        {"empty folders only", {u"Empty"_s}, {}, {u"Empty/Inner"_s}},
        {"a folder that is gone", {u"Gone"_s}, {u"Gone"_s}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileSystemBrowserWalk::Result result = walk(c.chosen);
        EXPECT_EQ(relative(result.files), c.files);
        EXPECT_EQ(relative(result.emptyFolders), c.emptyFolders);
        EXPECT_TRUE(result.linksLeftOut.isEmpty());
    }
}

TEST_F(FileSystemBrowserWalkTest, LinksDoNotLeadOutOfTheChosenFolderNorRoundInALoop) {
    tree.file(u"outside.mp3"_s);
    tree.file(u"top/a.mp3"_s);
    tree.file(u"top/sub/b.mp3"_s);
    tree.link(u"top/again"_s, tree.path(u"top"_s));
    tree.link(u"top/sub/up"_s, u".."_s);
    tree.link(u"top/everything"_s, u"/"_s);
    tree.link(u"top/out.mp3"_s, u"../outside.mp3"_s);
    tree.link(u"top/in.mp3"_s, u"a.mp3"_s);
    tree.link(u"top/broken.mp3"_s, u"nowhere"_s);
    tree.link(u"top/sideways"_s, u"sub"_s);
    tree.link(u"chosenLink"_s, u"top/sub"_s);

    FileSystemBrowserWalk::Result result = walk({u"top"_s});
    // A broken link goes on, so that its upload says the file is missing; a folder reached twice inside the
    // tree is walked where it comes first in name order.
    EXPECT_EQ(relative(result.files),
              (QStringList{u"top/a.mp3"_s, u"top/broken.mp3"_s, u"top/in.mp3"_s, u"top/sideways/b.mp3"_s}));
    EXPECT_EQ(relative(result.linksLeftOut), (QStringList{u"top/everything"_s, u"top/out.mp3"_s}));

    // A chosen link is the user's choice: what is below it is held to its target.
    result = walk({u"chosenLink"_s});
    EXPECT_EQ(relative(result.files), QStringList{u"chosenLink/b.mp3"_s});
    // The link up leads to top, which is above the target top/sub, so here it counts as leading
    // out.
    EXPECT_EQ(relative(result.linksLeftOut), QStringList{u"chosenLink/up"_s});
}

TEST_F(FileSystemBrowserWalkTest, ACancelledWalkEndsWithoutFilesAndTheThreadHandsOver) {
    tree.file(u"top/a.mp3"_s);
    // Set before the call, so the outcome does not hang on timing.
    std::atomic<bool> cancel{true};
    std::atomic<qsizetype> found{0};
    const auto stopped =
        FileSystemBrowserWalk::collect({QFile::encodeName(tree.path(u"top"_s))}, cancel, found);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.files.isEmpty());

    FileSystemBrowserWalk walk;
    walk.start({QFile::encodeName(tree.path(u"top"_s))});
    const FileSystemBrowserWalk::Result result = walk.takeResult();
    EXPECT_FALSE(walk.isRunning());
    EXPECT_EQ(relative(result.files), QStringList{u"top/a.mp3"_s});
    EXPECT_EQ(walk.filesFound(), 1);
}

} // namespace
