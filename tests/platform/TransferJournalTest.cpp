/*
 * Checks that partial files of downloads cut off by a killed program are removed at the next
 * start, and nothing else. beginDownload writes an entry into the journal folder and returns an
 * object whose end removes it; a killed process never gets that far, so its entry stays behind.
 * removeStalePartials then goes through the entries, deletes the files that fit them and returns
 * their paths. Both the journal folder and the music folder are temporary ones.
 */
#include "platform/TransferJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class TransferJournalTest : public ::testing::Test {
protected:
    // The journal finds its folder through XDG_STATE_HOME, so this must be set before the first
    // journal call; otherwise the tests would work on the user's own journal.
    void SetUp() override {
        ASSERT_TRUE(m_state.isValid());
        ASSERT_TRUE(m_music.isValid());
        m_oldState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }
    void TearDown() override { qputenv("XDG_STATE_HOME", m_oldState); }

    static void writeBytes(const QString& path, qint64 bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
    }

    // A child process starts a download as the program does, writes part of it and is killed with SIGKILL
    // in the middle, so that nothing of its own ends the entry.
    static void killDuringDownload(const QString& partial, quint64 size, qint64 written) {
        // The child sends one byte through this pipe once its data is written, so the kill cannot
        // come before the partial file has its size.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const TransferJournal::Entry entry = TransferJournal::beginDownload(partial, size);
            QFile file(partial);
            // The flush hands the bytes to the system; what is still in QFile's buffer would be
            // lost with the process.
            if (entry.isWritten() && file.open(QIODevice::WriteOnly) &&
                file.write(QByteArray(written, 'p')) == written && file.flush())
                (void)::write(ready[1], "r", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        ASSERT_EQ(::read(ready[0], &answer, 1), 1) << "the child could not start its download";
        ::close(ready[0]);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Confirms that the signal ended the child. A normal exit could have ended the entry and
        // left nothing to test.
        ASSERT_TRUE(WIFSIGNALED(status));
    }

    QString inMusic(const QString& name) const { return m_music.filePath(name); }
    QStringList entryFiles() const { return QDir(TransferJournal::folder()).entryList(QDir::Files); }

    QTemporaryDir m_state;
    QTemporaryDir m_music;
    QByteArray m_oldState;
};

TEST_F(TransferJournalTest, TheNextStartRemovesOnlyTheKilledDownloadsOwnPartialFiles) {
    struct Case {
        const char* name;
        quint64 size;
        qint64 written;
        bool removed;
    };
    // A file goes only if its name has the partial form from start to end and it is no larger than
    // the announced size: 3,000,000 of 8,000,000 bytes fits, 2,000 of 1,000 does not. An empty
    // file fits as well.
    const Case cases[] = {
        {".pelrin-4242-0.part", 8'000'000, 3'000'000, true},
        {".pelrin-4242-1.part", 1'000, 0, true},
        // A user's file the entry names but the program would never have written.
        {"x.mp3", 8'000, 3'000, false},
        {".pelrin-4242-2.part.mp3", 8'000, 3'000, false},
        // A file larger than the download could have made is not the download's.
        {".pelrin-4242-3.part", 1'000, 2'000, false},
    };
    for (const Case& c : cases)
        killDuringDownload(inMusic(QString::fromLatin1(c.name)), c.size, c.written);
    // A user's file of the partial form that no entry names.
    writeBytes(inMusic(u".pelrin-77-0.part"_s), 10);
    // Each killed child must have left its entry; without them the files kept below would prove
    // nothing.
    ASSERT_EQ(entryFiles().size(), qsizetype(std::size(cases)));

    const QStringList removed = TransferJournal::removeStalePartials();

    for (const Case& c : cases) {
        const QString path = inMusic(QString::fromLatin1(c.name));
        EXPECT_EQ(QFile::exists(path), !c.removed) << c.name;
        EXPECT_EQ(removed.contains(path), c.removed) << c.name;
    }
    EXPECT_TRUE(QFile::exists(inMusic(u".pelrin-77-0.part"_s)));
    // Entries are used up even when their file was kept, so a file once spared is not considered
    // again at later starts.
    EXPECT_TRUE(entryFiles().isEmpty()) << entryFiles().join(u' ').toStdString();
    EXPECT_TRUE(TransferJournal::removeStalePartials().isEmpty());
}

TEST_F(TransferJournalTest, ARunningTransferIsLeftAloneAndItsEntryEndsWithIt) {
    const QString partial = inMusic(u".pelrin-1-0.part"_s);
    writeBytes(partial, 10);
    {
        // The entry lives until the end of this block. Its owner, this very process, is still
        // running, which is what tells it from the entries of the killed children.
        const TransferJournal::Entry entry = TransferJournal::beginDownload(partial, 100);
        ASSERT_TRUE(entry.isWritten());
        ASSERT_EQ(entryFiles().size(), 1);
        EXPECT_TRUE(TransferJournal::removeStalePartials().isEmpty());
        EXPECT_TRUE(QFile::exists(partial));
        EXPECT_EQ(entryFiles().size(), 1);
    }
    // Leaving the block destroyed the entry object, and its file in the journal went with it.
    EXPECT_TRUE(entryFiles().isEmpty());
}

} // namespace
