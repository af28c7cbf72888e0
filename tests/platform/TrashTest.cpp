/*
 * Checks where Trash puts a file, under which name and with what information beside it, and when
 * it leaves the file alone. A file on the file system of the home trash goes there; one on another
 * file system goes to a trash in the top folder of that system, or stays where it is. The top
 * folder comes from a finder that tests can replace, so most cases need no second disk. Each test
 * works below a temporary root, with XDG_DATA_HOME pointing into it so that the user's own trash
 * is not touched.
 */
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Raw paths throughout: the trash must carry names that are not valid text.
class TrashTest : public ::testing::Test {
protected:
    // The data folder is only named here, not made, because the first test checks that it is
    // created on demand. HOME is saved too, since that test changes it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = QFile::encodeName(dir.path());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        savedHome = qgetenv("HOME");
        qputenv("XDG_DATA_HOME", root + "/home/.local/share");
    }
    void TearDown() override {
        qputenv("XDG_DATA_HOME", savedDataHome);
        qputenv("HOME", savedHome);
        removeTree(root);
    }

    // Qt neither lists nor removes names that are not valid text.
    static void removeTree(const QByteArray& path) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ignored);
    }

    // Makes the folders above the file, replaces any earlier content and returns the full raw
    // path. A test can therefore call it again for a file that has just gone to the trash.
    QByteArray file(const QByteArray& relative, const QByteArray& content = "x") const {
        const QByteArray full = root + '/' + relative;
        QDir().mkpath(QFile::decodeName(full.left(full.lastIndexOf('/')))); // folders with text names only
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << full.constData();
        EXPECT_EQ(::write(fd, content.constData(), std::size_t(content.size())), content.size());
        ::close(fd);
        return full;
    }
    static bool exists(const QByteArray& path) {
        struct stat status {};
        // lstat does not follow links, so a link counts as existing even when its target is gone.
        return ::lstat(path.constData(), &status) == 0;
    }
    static mode_t modeOf(const QByteArray& path) {
        struct stat status {};
        EXPECT_EQ(::lstat(path.constData(), &status), 0) << path.constData();
        // Keeps the permission bits along with setuid, setgid and sticky, and drops the file type,
        // so that the result compares directly with a value such as 0700.
        return status.st_mode & 07777;
    }
    static QByteArray contentOf(const QByteArray& path) {
        // Not through QFile: Qt's file names are text, and these may not be.
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0)
            return "(unreadable)";
        // Reads at most 4096 bytes, which is plenty for the short texts and information files used
        // here.
        QByteArray content(4096, '\0');
        const ssize_t got = ::read(fd, content.data(), std::size_t(content.size()));
        ::close(fd);
        content.truncate(got < 0 ? 0 : got);
        return content;
    }
    // The information file names the trashed file's old place and the time it went.
    static void expectInfo(const QByteArray& trash, const QByteArray& name, const QByteArray& encodedPath) {
        const QByteArray info = contentOf(trash + "/info/" + name + ".trashinfo");
        const QRegularExpression layout(
            u"^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"_s);
        // Latin-1 maps each byte to one character and back, so the captured path compares byte for
        // byte.
        const auto match = layout.match(QString::fromLatin1(info));
        ASSERT_TRUE(match.hasMatch()) << info.constData();
        EXPECT_EQ(match.captured(1).toLatin1(), encodedPath);
        EXPECT_EQ(modeOf(trash + "/info/" + name + ".trashinfo"), 0600u);
    }

    QTemporaryDir dir;
    QByteArray root;
    QByteArray savedDataHome;
    QByteArray savedHome;
};

TEST_F(TrashTest, TheHomeTrashIsMadeWithTheFoldersAboveItAndNamesNeverClash) {
    // The byte E9 alone is not valid UTF-8. Together with the space and the percent sign it tests
    // both the raw file name and the encoding in the information file.
    const QByteArray name = "caf\xe9 100%.mp3";
    const QByteArray first = file("music/" + name, "first");
    const QByteArray trash = root + "/home/.local/share/Trash";
    // Makes sure that the folders checked below are made by the call itself.
    ASSERT_FALSE(exists(root + "/home"));

    const Trash::Outcome outcome = Trash().moveToTrash(first);
    ASSERT_EQ(outcome.result, Trash::Result::Trashed) << outcome.reason.toStdString();
    EXPECT_EQ(outcome.trashedAs, trash + "/files/" + name);
    EXPECT_FALSE(exists(first));
    EXPECT_EQ(contentOf(trash + "/files/" + name), "first");
    // E9 becomes %E9, the space %20 and the percent sign %25, while the slashes stay as they are.
    expectInfo(trash, name, root.toPercentEncoding("/") + "/music/caf%E9%20100%25.mp3");
    for (const QByteArray& folder :
         {root + "/home/.local", root + "/home/.local/share", trash, trash + "/files", trash + "/info"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.constData();

    // The same name again takes another; so does one whose information file another program has claimed.
    file("music/" + name, "second");
    // The number goes before the ending, giving .2.mp3, so the file keeps its type.
    ASSERT_EQ(Trash().moveToTrash(first).result, Trash::Result::Trashed);
    EXPECT_EQ(contentOf(trash + "/files/caf\xe9 100%.2.mp3"), "second");
    // Only the information file of number 3 exists, without a trashed file beside it. That is
    // enough to take the name, so the next file gets number 4.
    file("home/.local/share/Trash/info/caf\xe9 100%.3.mp3.trashinfo", "claimed");
    file("music/" + name, "third");
    ASSERT_EQ(Trash().moveToTrash(first).result, Trash::Result::Trashed);
    EXPECT_EQ(contentOf(trash + "/files/caf\xe9 100%.4.mp3"), "third");
    EXPECT_EQ(contentOf(trash + "/info/caf\xe9 100%.3.mp3.trashinfo"), "claimed");

    // Without XDG_DATA_HOME the trash is under the home folder's .local/share, made when missing.
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", root + "/fresh");
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(root + "/fresh")));
    const QByteArray other = file("music/other");
    ASSERT_EQ(Trash().moveToTrash(other).result, Trash::Result::Trashed);
    EXPECT_TRUE(exists(root + "/fresh/.local/share/Trash/files/other"));

    // A trash that cannot be made takes nothing, and says why.
    qputenv("XDG_DATA_HOME", first + "-blocker/share");
    // This is a plain file where the path to the data folder needs a folder, so nothing can be
    // created below it.
    file("music/" + name + "-blocker");
    const QByteArray kept = file("music/kept");
    const Trash::Outcome refused = Trash().moveToTrash(kept);
    EXPECT_EQ(refused.result, Trash::Result::Refused);
    EXPECT_FALSE(refused.reason.isEmpty());
    EXPECT_TRUE(exists(kept));
    // A file that is not there is reported as Missing, not as Refused, even while the trash itself
    // cannot be made.
    EXPECT_EQ(Trash().moveToTrash(root + "/music/never-there").result, Trash::Result::Missing);
}

TEST_F(TrashTest, AFileOnAnotherFileSystemGoesToTheTrashAtItsTopFolder) {
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray disk = root + "/disk";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QByteArray trash; // empty: no trash may take the file
    };
    // A shared .Trash is used only if it is a real folder with the sticky bit, and the file then
    // goes into a subfolder named by the user ID. Otherwise .Trash- with the user ID is used or
    // made, and a link in its place means refusal. The chmod after mkdir is needed because the
    // umask takes bits away from the mode given to mkdir.
    const Case cases[] = {
        {"nothing there yet", [] {}, disk + "/.Trash-" + uid},
        {"a shared sticky .Trash",
         [&] {
             ::mkdir((disk + "/.Trash").constData(), 0777 | S_ISVTX);
             ::chmod((disk + "/.Trash").constData(), 0777 | S_ISVTX);
         },
         disk + "/.Trash/" + uid},
        {"a .Trash without the sticky bit",
         [&] {
             ::mkdir((disk + "/.Trash").constData(), 0777);
             ::chmod((disk + "/.Trash").constData(), 0777);
         },
         disk + "/.Trash-" + uid},
        {"a .Trash that is a link to a sticky folder",
         [&] {
             ::mkdir((root + "/elsewhere").constData(), 0777 | S_ISVTX);
             ::chmod((root + "/elsewhere").constData(), 0777 | S_ISVTX);
             ::symlink((root + "/elsewhere").constData(), (disk + "/.Trash").constData());
         },
         disk + "/.Trash-" + uid},
        {"a .Trash-uid that is a link",
         [&] {
             ::mkdir((root + "/elsewhere").constData(), 0700);
             ::symlink((root + "/elsewhere").constData(), (disk + "/.Trash-" + uid).constData());
         },
         {}},
    };
    Trash trash;
    // What the file system's top folder is, as the mount table would say: the disk folder stands for a second
    // file system, everything else (the home trash included) for the first.
    trash.setTopFolderFinder([disk](const QByteArray& folder) {
        // The slash in the comparison keeps a sibling whose name merely begins with "disk" from
        // counting as part of it.
        return folder == disk || folder.startsWith(disk + '/') ? disk : QByteArray("/");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty disk, since a .Trash left by the case before would
        // decide the next one.
        removeTree(disk);
        removeTree(root + "/elsewhere");
        const QByteArray song = file("disk/Albums/caf\xe9.mp3", "song");
        c.prepare();
        const Trash::Outcome outcome = trash.moveToTrash(song);
        if (c.trash.isEmpty()) {
            EXPECT_EQ(outcome.result, Trash::Result::Refused);
            EXPECT_TRUE(exists(song));
            // The link's target must have stayed empty: neither the file nor a folder for it may
            // have been placed through the link.
            EXPECT_TRUE(QDir(QFile::decodeName(root + "/elsewhere")).isEmpty());
            continue;
        }
        ASSERT_EQ(outcome.result, Trash::Result::Trashed) << outcome.reason.toStdString();
        EXPECT_FALSE(exists(song));
        EXPECT_EQ(contentOf(c.trash + "/files/caf\xe9.mp3"), "song");
        EXPECT_EQ(modeOf(c.trash), 0700u);
        // Relative to the top folder, so that it holds wherever the disk is mounted next.
        expectInfo(c.trash, "caf\xe9.mp3", "Albums/caf%E9.mp3");
        // Checks that the home trash was not even created on the way.
        EXPECT_FALSE(exists(root + "/home/.local/share/Trash"));
    }
}

TEST_F(TrashTest, AFileWhoseTopFolderTakesNoTrashOfThisUserIsRefused) {
    const QByteArray disk = root + "/disk";
    const QByteArray song = file("disk/shared/song.mp3");
    // Without write permission on the top folder, no .Trash- folder can be made there. The song is
    // created first, because its own folders could not be made afterwards.
    ASSERT_EQ(::chmod(disk.constData(), 0555), 0);
    // Root may write in spite of the mode, so the outcome means nothing for root and the test is
    // skipped. The mode is put back before that, so that the cleanup can delete the folder.
    const bool bound = ::access(disk.constData(), W_OK) != 0;
    Trash trash;
    trash.setTopFolderFinder(
        [disk](const QByteArray& folder) { return folder.startsWith(disk + '/') ? disk : QByteArray("/"); });
    const Trash::Outcome outcome = trash.moveToTrash(song);
    ::chmod(disk.constData(), 0755);
    if (!bound)
        GTEST_SKIP() << "permissions do not bind this user (root)";
    EXPECT_EQ(outcome.result, Trash::Result::Refused);
    // The reason has to name the folder that could not be used, so that the user can tell what
    // stood in the way.
    EXPECT_TRUE(outcome.reason.contains(u".Trash-"_s)) << outcome.reason.toStdString();
    EXPECT_TRUE(exists(song));
    // Not moved to the home trash on the other file system either.
    EXPECT_FALSE(exists(root + "/home/.local/share/Trash/files/song.mp3"));
}

// A real second file system, where this machine lets the test mount one.
TEST_F(TrashTest, ARealSecondFileSystemWithARootOwnedTopFolder) {
    const QByteArray disk = root + "/mnt";
    ASSERT_EQ(::mkdir(disk.constData(), 0755), 0);
    // Mounting needs privileges that an ordinary user lacks, so the test is skipped in most
    // environments.
    if (::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=1m,mode=0755") != 0)
        GTEST_SKIP() << "no file system can be mounted here";
    ASSERT_EQ(Trash::mountTopOf(disk + "/"), disk);
    ASSERT_EQ(::mkdir((disk + "/shared").constData(), 0777), 0);
    ::chmod((disk + "/shared").constData(), 0777);
    // A folder inside the mount has the same top as the mount itself. The path with a trailing
    // slash above gave it without one.
    ASSERT_EQ(Trash::mountTopOf(disk + "/shared"), disk);

    const QByteArray mine = file("mnt/shared/mine.mp3");
    // No finder is set here, so the top folder has to be found from the real mount.
    const Trash::Outcome outcome = Trash().moveToTrash(mine);
    EXPECT_EQ(outcome.result, Trash::Result::Trashed) << outcome.reason.toStdString();
    const QByteArray trash = disk + "/.Trash-" + QByteArray::number(::getuid());
    EXPECT_TRUE(exists(trash + "/files/mine.mp3"));
    EXPECT_EQ(modeOf(trash), 0700u);

    // Another user may not make a trash in the top folder, and the home trash is on another file system: the
    // file stays.
    const QByteArray theirs = file("mnt/shared/theirs.mp3");
    const uid_t nobody = 65534;
    // The file belongs to the other user and its folder is open to everyone, so only the lack of a
    // usable trash can be the reason for refusing it.
    ASSERT_EQ(::chown(theirs.constData(), nobody, nobody), 0);
    // Gives the other user a place where a home trash could be made. The root folder is opened as
    // well, because a temporary folder is private to its owner and the other user could not pass
    // through it.
    ASSERT_EQ(::mkdir((root + "/nobody").constData(), 0777), 0);
    ::chmod((root + "/nobody").constData(), 0777);
    ::chmod(root.constData(), 0755);
    // The user is changed in a child process, because a process that has given up root cannot take
    // it back for the cleanup.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user ID is no longer root's, setgid would be denied. The
        // child leaves through _exit, so it runs neither the destructors nor the cleanup that
        // belong to the parent.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        // A home trash would be possible here, so the refusal shows that the file is not carried
        // across to the other file system.
        qputenv("XDG_DATA_HOME", root + "/nobody/share");
        const Trash::Outcome refused = Trash().moveToTrash(theirs);
        ::_exit(refused.result == Trash::Result::Refused && exists(theirs) ? 0 : 1);
    }
    int status = 0;
    // The mount is taken away only after the child has ended, and before the cleanup deletes the
    // tree around it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::umount2(disk.constData(), MNT_DETACH);
    ASSERT_TRUE(WIFEXITED(status));
    // 0 means refused with the file still in place, 1 that one of these did not hold, and 3 that
    // the user could not be changed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
