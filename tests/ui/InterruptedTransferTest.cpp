#include "LibraryTools.h"
#include "UiFixture.h"
#include "app/MainController.h"
#include "device/NJB.h"
#include "platform/TransferJournal.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class InterruptedUploadTest : public UiTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        m_oldState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.filePath(u"state"_s)));
    }
    void TearDown() override {
        UiTest::TearDown();
        qputenv("XDG_STATE_HOME", m_oldState);
    }

    // The entry an upload to player writes once the player made object id, left as a killed program leaves
    // it: the program's own entry, naming a process that has ended.
    static void leaveKilledUploadEntry(const QString& player, std::uint32_t id, quint64 size,
                                       const QString& name) {
        const pid_t ended = ::fork();
        ASSERT_GE(ended, 0);
        if (ended == 0)
            ::_exit(0);
        ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
        const QDir journal(TransferJournal::folder());
        const TransferJournal::Entry running = TransferJournal::beginUpload(player, id, size, name);
        ASSERT_TRUE(running.isWritten());
        const QStringList files = journal.entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        QFile in(journal.filePath(files.front()));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QJsonObject entry = QJsonDocument::fromJson(in.readAll()).object();
        entry[u"pid"_s] = qint64(ended);
        QFile out(journal.filePath(u"killed.json"_s));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(entry).toJson());
    }

    QByteArray m_oldState;
};

// A 0-byte object that a killed upload left on the player is offered for removal at the next connection of
// that player: removed and read back gone after yes, kept after no; the user's complete file of a similar
// name stays either way, as the libraries' own tools read the player afterwards.
TEST_P(InterruptedUploadTest, TheNextConnectionOffersToRemoveTheIncompleteCopy) {
    const bool remove = GetParam();
    std::uint32_t partial = 0;
    plug(testbed::Family::Mtp, 0, [&](testbed::Store& made) {
        made.mtp.keepsUnfinishedObjects = true;
        made.ensureDefaultFolders();
        testbed::StoreObject object;
        object.kind = testbed::StoreObject::Kind::Track;
        object.parentId = made.rootFolder("Music")->id;
        object.name = "x.mp3";
        object.format = 0x3009; // MP3
        object.content = testbed::Content::bytes({});
        partial = made.add(object).id;
    });
    addTrack("x (1).mp3", "x", 8'000, 3);
    const QString playerDirectory = scratch.filePath(u"player"_s);
    ASSERT_TRUE(store->saveTo(playerDirectory.toStdString()));
    start();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    EXPECT_TRUE(alerts->shown().empty());
    const QString player = njb().connectionId().player;
    ASSERT_FALSE(player.isEmpty());
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    leaveKilledUploadEntry(player, partial, 8'000'000, u"x.mp3"_s);

    alerts->answer(remove ? 1 : 0);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(alerts->shown()[0].message.startsWith(
        u"Pelrin was stopped while sending 'x.mp3' to the player; the player holds 0 of "_s))
        << alerts->shown()[0].message.toStdString();
    EXPECT_TRUE(alerts->shown()[0].message.endsWith(u" bytes. Remove the incomplete copy?"_s));
    EXPECT_TRUE(QDir(TransferJournal::folder()).entryList(QDir::Files).isEmpty());

    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    store->commit();
    const LibraryTools::DataListing listing = LibraryTools::mtpDataListing(playerDirectory);
    EXPECT_EQ(listing.count(u"Music/x.mp3"_s), remove ? 0u : 1u);
    EXPECT_EQ(listing.count(u"Music/x (1).mp3"_s), 1u);

    // Asked once: the next connection does not ask again.
    alerts->clear();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    EXPECT_TRUE(alerts->shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, InterruptedUploadTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& answer) {
                             return answer.param ? "Remove" : "Keep";
                         });

} // namespace
