// Uploads are checked against what the player holds afterwards: each case sends a track or a data file while
// the virtual player misbehaves, and the libraries' own tools then read the same store. The row must say what
// the tools find, and nothing may stay on the player that the row does not mention.
#include "DeviceFixture.h"
#include "LibraryTools.h"
#include "model/DataFile.h"
#include "mtp/MtpPlayer.h"
#include "njb/NjbFault.h"
#include "njb/NjbPlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::MtpFault;
using testbed::NjbFault;

namespace {

// Size of each upload. The fault offsets and the free space given in the cases are all below it,
// and the "200.0 kB" in the expected rows is derived from it, so they have to change together.
constexpr qsizetype kSent = 200000;
constexpr std::uint16_t kSendObject = testbed::mtp::OC::SendObject;
constexpr std::uint16_t kDeleteObject = testbed::mtp::OC::DeleteObject;

// Formats with the default locale, as the rows do, so that digit grouping matches wherever the
// tests run.
QString number(qint64 value) {
    return QLocale().toString(value);
}

// A case without a fault keeps held at kSent and so expects success. Designated initialisers must
// follow the order of declaration, so moving a field here breaks the tables below.
struct ReadBackCase {
    const char* name = "";
    Family family = Family::Mtp;
    bool track = false; // a track, or a data file
    std::optional<MtpFault> mtpFault = std::nullopt;
    std::optional<NjbFault> njbFault = std::nullopt;
    bool deletionRefused = false;
    // What the player keeps of the 200,000 bytes; kSent when the upload is whole.
    qint64 held = kSent;
};
// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const ReadBackCase& c, std::ostream* os) {
    *os << c.name;
}

// A player kept in a directory, so that the libraries' tools can read it after the device object has used it.
class UploadCheck : public DeviceTest {
protected:
    // Nothing is injected until this has returned, so connecting and reading the lists run
    // undisturbed and a fault can only strike what the test does afterwards.
    void open(Family which) {
        family = which;
        directory = scratch.filePath(u"player"_s);
        store = makeStore(family, 1, 0);
        ASSERT_TRUE(store->saveTo(directory.toStdString()));
        // Taken from the saved directory before the player is plugged in. It needs family and
        // directory to be set already, as the listing depends on both.
        before = whatTheToolsSee();
        plug(store);
        connect();
        ASSERT_TRUE(run([this] { return njb->tracks(); }));
        ASSERT_TRUE(run([this] { return njb->dataFiles(); }));
    }

    // Call after open(), when there is a player. The casts are not checked at run time, so a fault
    // must belong to the family that was opened; an empty one is skipped.
    void inject(const std::optional<MtpFault>& mtpFault, const std::optional<NjbFault>& njbFault) {
        if (mtpFault)
            static_cast<testbed::MtpPlayer&>(*player).faults().add(*mtpFault);
        if (njbFault)
            static_cast<testbed::NjbPlayer&>(*player).addFault(*njbFault);
    }

    // Makes the player answer a deletion with an error, so that the copy stays. The second branch
    // uses a protocol-3 command, and accordingly the cases that refuse deletion are for Mtp and
    // Njb3 only.
    void refuseDeletion() {
        if (family == Family::Mtp)
            inject(MtpFault{.operation = kDeleteObject,
                            .action = MtpFault::Action::Respond,
                            .responseCode = testbed::mtp::RC::GeneralError},
                   std::nullopt);
        else
            inject(
                std::nullopt,
                NjbFault{.command = testbed::Njb3Op::DeleteItem, .detail = std::nullopt, .status = 0x000C});
    }

    std::shared_ptr<NJBTransactionResult> upload(const QString& name, bool track) {
        return send(writeLocalFile(scratch.filePath(name), kSent), track);
    }

    // Kept apart from upload() so that a test can pass a path it has prepared itself. The size is
    // stated as kSent whatever is at the path.
    std::shared_ptr<NJBTransactionResult> send(const QString& path, bool track) {
        const QString name = QFileInfo(path).fileName();
        if (track) {
            auto sent = std::make_shared<Track>();
            sent->setFullPath(path);
            sent->setFilesize(kSent);
            sent->setFileType(MyItem::FileTypeMP3);
            // whatTheToolsSee() recognises an uploaded track on the libnjb players by this title.
            // If only one of the two places changed, leftovers would go unnoticed and the checks
            // for an empty player would pass wrongly.
            sent->setTitle(u"Checked"_s);
            sent->setLength(61);
            return run([&] { return njb->uploadTrack(sent); });
        }
        auto file = std::make_shared<DataFile>();
        file->setFullPath(path);
        file->setFilename(name);
        file->setSize(kSent);
        file->fileTypeFromExtension();
        // Both destinations are the top level, written as an empty path for MTP and as a single
        // backslash for the others.
        return run([&] { return njb->uploadFile(file, family == Family::Mtp ? u""_s : u"\\"_s); });
    }

    // What the tools see on the player after the device object let it go, beyond what was there at the start.
    std::map<QString, qint64> added() {
        // Ends the session, so this comes after the upload result is in hand, and nothing can be
        // sent afterwards. The commit has to precede the listing, because the tools read the
        // directory.
        run([this] { njb->disconnect(); });
        unplug();
        store->commit();
        std::map<QString, qint64> seen = whatTheToolsSee();
        // Compared by name alone, so an upload must not share its name with something that was in
        // the store from the start, or it would be dropped here.
        for (const auto& [name, size] : before)
            seen.erase(name);
        return seen;
    }

    // Every object the tools list, by name, with its size.
    std::map<QString, qint64> whatTheToolsSee() {
        // Keyed by the bare name without its folder, so two objects of the same name would share
        // one entry and the later would win.
        std::map<QString, qint64> seen;
        if (family == Family::Mtp) {
            // This one listing covers tracks as well as data files, while the libnjb players need
            // a separate tool for each.
            for (const auto& [path, size] : LibraryTools::mtpDataListing(directory)) {
                // Entries with a negative size are left out; for the others only the part after
                // the last slash is kept.
                if (size >= 0)
                    seen[path.section(u'/', -1)] = size;
            }
            return seen;
        }
        for (const auto& [path, size] : LibraryTools::njbDataListing(directory)) {
            if (size >= 0)
                seen[path.section(u'/', -1)] = size;
        }
        const QString tracks = LibraryTools::run(directory, {u"njb-tracks"_s});
        for (const LibraryTools::Record& record : LibraryTools::records(tracks, u"ID:"_s)) {
            const auto title = record.find(u"TITLE"_s);
            const auto size = record.find(u"FILE SIZE"_s);
            // The name is not listed for every generation of player, so the track is found by its
            // title and entered under the fixed name that the tests expect.
            if (title != record.end() && size != record.end() && title->second == u"Checked"_s)
                seen[u"x.mp3"_s] = size->second.toLongLong();
        }
        return seen;
    }

    Family family = Family::Mtp;
    QString directory;
    // What the tools listed before the device object touched the player; added() subtracts it.
    std::map<QString, qint64> before;
};

class UploadReadBack : public UploadCheck, public ::testing::WithParamInterface<ReadBackCase> {};

// A copy that differs from the file is reported with the size the player holds and removed; when the removal
// is refused the row says the copy is still there, and it is.
TEST_P(UploadReadBack, TheRowSaysWhatThePlayerHolds) {
    const ReadBackCase& c = GetParam();
    // The track name has to equal the key that whatTheToolsSee() uses for uploaded tracks.
    const QString name = c.track ? u"x.mp3"_s : u"x.txt"_s;
    open(c.family);
    inject(c.mtpFault, c.njbFault);
    if (c.deletionRefused)
        refuseDeletion();
    std::shared_ptr<NJBTransactionResult> result = upload(name, c.track);
    // Ends the session, so the row and the store are compared only once the player has been let
    // go.
    const std::map<QString, qint64> left = added();

    // The size held decides which outcome is expected, so the cases need no separate flag for
    // success.
    if (c.held == kSent) {
        EXPECT_TRUE(result->success()) << result->resultString().toStdString();
        EXPECT_EQ(left, (std::map<QString, qint64>{{name, kSent}}));
        return;
    }
    EXPECT_FALSE(result->success());
    // Protocol-3 players count their space in KiB, so the figure the row gives is within a KiB of the truth.
    static const QRegularExpression held(u"^The player holds (.+) of (.+) bytes of '(.+)'; (.+)$"_s);
    // The captures are, in order, the bytes held, the bytes sent, the file name and what became of
    // the copy.
    const QRegularExpressionMatch match = held.match(result->resultString());
    ASSERT_TRUE(match.hasMatch()) << result->resultString().toStdString();
    bool ok = false;
    // The figure is grouped as the locale has it, for example 60,000, so it is read back through
    // the same locale.
    const qint64 said = QLocale().toLongLong(match.captured(1), &ok);
    ASSERT_TRUE(ok) << match.captured(1).toStdString();
    // A difference below 1 means equal. For protocol 3, 257,344 bytes is no whole number of KiB:
    // 251 KiB is 320 bytes less and 252 KiB is 704 more, and either is accepted.
    EXPECT_LT(std::abs(said - c.held), c.family == Family::Njb3 ? 1024 : 1);
    EXPECT_EQ(match.captured(2), number(kSent));
    EXPECT_EQ(match.captured(3), name);
    if (c.deletionRefused) {
        EXPECT_EQ(match.captured(4), u"the copy could not be removed and is still on the player"_s);
        EXPECT_EQ(left, (std::map<QString, qint64>{{name, c.held}}));
    } else {
        EXPECT_EQ(match.captured(4), u"the copy was removed"_s);
        // The streamed text is evaluated only when the check fails, and then the map has a first
        // entry to name.
        EXPECT_TRUE(left.empty()) << left.begin()->first.toStdString();
    }
}

// The player keeps the first 60,000 bytes of the data phase. The cases that use this must state
// the same number as held.
const MtpFault kKeeps60000{.operation = kSendObject,
                           .phase = MtpFault::Phase::Data,
                           .action = MtpFault::Action::Truncate,
                           .byteOffset = 60000};
// libnjb sends 57,344-byte blocks; a lost or short answer to one makes it send that block again, and the
// player keeps both.
const NjbFault kLostChunkReply{
    .command = testbed::Njb3Op::SendChunk, .detail = std::nullopt, .kind = NjbFault::Kind::DropReply};
// Cuts the answer to the second block down to 3 bytes. It has to be a full block for the expected
// size to hold: 200,000 bytes make three blocks of 57,344 and a last one of 27,968, so a repeat of
// the fourth would add less.
const NjbFault kShortChunkReply{.command = testbed::Njb3Op::SendChunk,
                                .detail = std::nullopt,
                                .occurrence = 2,
                                .kind = NjbFault::Kind::ShortRead,
                                .bytes = 3};

// A repeated block gives 200,000 + 57,344 = 257,344 bytes held, more than was sent, while
// truncation gives less; both must be noticed. The names become part of the test names, so they
// have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Faults, UploadReadBack,
    ::testing::Values(ReadBackCase{.name = "MtpTrackWhole", .family = Family::Mtp, .track = true},
                      ReadBackCase{.name = "MtpTrackTruncated",
                                   .family = Family::Mtp,
                                   .track = true,
                                   .mtpFault = kKeeps60000,
                                   .held = 60000},
                      ReadBackCase{.name = "MtpFileTruncated",
                                   .family = Family::Mtp,
                                   .mtpFault = kKeeps60000,
                                   .held = 60000},
                      ReadBackCase{.name = "MtpTruncatedAndNotRemoved",
                                   .family = Family::Mtp,
                                   .mtpFault = kKeeps60000,
                                   .deletionRefused = true,
                                   .held = 60000},
                      ReadBackCase{.name = "Njb3TrackWhole", .family = Family::Njb3, .track = true},
                      ReadBackCase{.name = "Njb3FileWhole", .family = Family::Njb3},
                      ReadBackCase{.name = "Njb1TrackWhole", .family = Family::Njb1, .track = true},
                      ReadBackCase{.name = "Njb3TrackReplyLost",
                                   .family = Family::Njb3,
                                   .track = true,
                                   .njbFault = kLostChunkReply,
                                   .held = kSent + 57344},
                      ReadBackCase{.name = "Njb3FileReplyShort",
                                   .family = Family::Njb3,
                                   .njbFault = kShortChunkReply,
                                   .held = kSent + 57344},
                      ReadBackCase{.name = "Njb3DoubledAndNotRemoved",
                                   .family = Family::Njb3,
                                   .track = true,
                                   .njbFault = kLostChunkReply,
                                   .deletionRefused = true,
                                   .held = kSent + 57344}),
    [](const ::testing::TestParamInfo<ReadBackCase>& which) { return std::string(which.param.name); });

// Here the expected row is given in full, because the text depends on the reason for the failure.
// A %1 in it stands for the size of the upload and is filled in by the test.
struct UnfinishedCase {
    const char* name = "";
    Family family = Family::Mtp;
    bool track = false;
    std::optional<MtpFault> mtpFault = std::nullopt;
    // Free space left on the player, when it is to be too small for the file.
    std::optional<std::uint64_t> room = std::nullopt;
    bool deletionRefused = false;
    QString result;
};
void PrintTo(const UnfinishedCase& c, std::ostream* os) {
    *os << c.name;
}

class UnfinishedUpload : public UploadCheck, public ::testing::WithParamInterface<UnfinishedCase> {};

// An upload that cannot be finished, because the player stops taking the data or has no room for it, fails
// with a row that says why, and leaves nothing on the player.
TEST_P(UnfinishedUpload, FailsWithTheReasonAndLeavesNothing) {
    const UnfinishedCase& c = GetParam();
    open(c.family);
    if (c.room) {
        // The lock is held only while the capacity changes and is released at the end of this
        // block, before the upload starts.
        auto lock = store->lock();
        testbed::Storage& internal = store->storages.front();
        // Free space is the capacity less what is used and reserved, so adding room to those two
        // leaves exactly that many bytes free.
        internal.capacity = store->usedBytes(internal.id) + internal.reserved + *c.room;
    }
    inject(c.mtpFault, std::nullopt);
    if (c.deletionRefused)
        refuseDeletion();
    const QString name = c.track ? u"x.mp3"_s : u"x.txt"_s;
    std::shared_ptr<NJBTransactionResult> result = upload(name, c.track);
    EXPECT_FALSE(result->success());
    // Filled in only where there is a place marker, since arg() warns about a string that has
    // none.
    const QString expected = c.result.contains(u"%1"_s) ? c.result.arg(number(kSent)) : c.result;
    EXPECT_EQ(result->resultString().toStdString(), expected.toStdString())
        << result->extendedErrorString().toStdString();
    const std::map<QString, qint64> left = added();
    // In this case all the data arrives and just the answer is missing, so the copy left behind
    // has the full size.
    if (c.deletionRefused)
        EXPECT_EQ(left, (std::map<QString, qint64>{{name, kSent}}));
    else
        EXPECT_TRUE(left.empty()) << left.begin()->first.toStdString() << " " << left.begin()->second;
}

// The player stops taking data after 40,000 bytes, well inside the upload, so an incomplete object
// has to be cleaned up.
const MtpFault kStalledData{.operation = kSendObject,
                            .phase = MtpFault::Phase::Data,
                            .action = MtpFault::Action::Stall,
                            .byteOffset = 40000};

// The rows use decimal kB. Njb3 counts free space in whole KiB: 100,000 bytes are 97 KiB or 99,328
// bytes, shown as 99.3 kB, and 150,000 are 146 KiB or 149,504 bytes, shown as 149.5 kB. The Njb1
// case is one byte short, so both figures round to 200.0 kB and the upload must still be refused.
INSTANTIATE_TEST_SUITE_P(
    Reasons, UnfinishedUpload,
    ::testing::Values(
        UnfinishedCase{.name = "MtpTrackStalled",
                       .family = Family::Mtp,
                       .track = true,
                       .mtpFault = kStalledData,
                       .result = u"Error uploading file; the incomplete copy was removed"_s},
        UnfinishedCase{.name = "MtpFileStalled",
                       .family = Family::Mtp,
                       .mtpFault = kStalledData,
                       .result = u"Error uploading file; the incomplete copy was removed"_s},
        UnfinishedCase{
            .name = "MtpUnansweredAndNotRemoved",
            .family = Family::Mtp,
            .mtpFault = MtpFault{.operation = kSendObject,
                                 .phase = MtpFault::Phase::Data,
                                 .action = MtpFault::Action::NoResponse},
            .deletionRefused = true,
            .result = u"Error uploading file; a copy of %1 bytes could not be removed and is still "
                      u"on the player"_s},
        UnfinishedCase{.name = "MtpTrackFull",
                       .family = Family::Mtp,
                       .track = true,
                       .room = 100000,
                       .result = u"The player is full: 100.0 kB free, 200.0 kB needed"_s},
        UnfinishedCase{.name = "Njb3TrackFull",
                       .family = Family::Njb3,
                       .track = true,
                       .room = 100000,
                       .result = u"The player is full: 99.3 kB free, 200.0 kB needed"_s},
        UnfinishedCase{.name = "Njb3FileFull",
                       .family = Family::Njb3,
                       .room = 150000,
                       .result = u"The player is full: 149.5 kB free, 200.0 kB needed"_s},
        UnfinishedCase{.name = "Njb1TrackFull",
                       .family = Family::Njb1,
                       .track = true,
                       .room = 199999,
                       .result = u"The player is full: 200.0 kB free, 200.0 kB needed"_s}),
    [](const ::testing::TestParamInfo<UnfinishedCase>& which) { return std::string(which.param.name); });

enum class Special { Pipe, Socket, DeviceNode };

// No fault is needed here, as the file itself is the reason for the refusal. The kind defaults to
// a pipe, so the pipe cases in the table do not name it.
struct SpecialCase {
    const char* name = "";
    Family family = Family::Mtp;
    bool track = false;
    Special kind = Special::Pipe;
    QString result;
};
void PrintTo(const SpecialCase& c, std::ostream* os) {
    *os << c.name;
}

class SpecialFileUpload : public UploadCheck, public ::testing::WithParamInterface<SpecialCase> {
protected:
    // Makes the file, and for a pipe a writer that lets a reader that opened it see its end, so that an
    // upload that opens it does not wait for ever.
    QString make(Special kind, const QString& name) {
        const QString path = scratch.filePath(name);
        const QByteArray local = QFile::encodeName(path);
        switch (kind) {
        case Special::Pipe:
            EXPECT_EQ(::mkfifo(local.constData(), 0600), 0);
            // The path is captured by value because make() returns while the thread is still
            // running.
            writer = std::thread([this, local] {
                while (!stop.load()) {
                    // Opening a pipe for writing without blocking fails as long as nobody reads
                    // it, so the loop tries again. Once a reader is there, the open succeeds, and
                    // closing it at once gives that reader the end of the file.
                    const int end = ::open(local.constData(), O_WRONLY | O_NONBLOCK);
                    if (end >= 0)
                        ::close(end);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
            break;
        case Special::Socket: {
            // The descriptor is kept in a member so that the socket stays open during the upload
            // and TearDown() can close it.
            socketEnd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Strictly less leaves room for the terminating zero, which the initialisation of
            // address has already put there.
            EXPECT_LT(std::size_t(local.size()), sizeof address.sun_path);
            std::memcpy(address.sun_path, local.constData(), std::size_t(local.size()));
            // Binding is what creates the socket's entry in the file system.
            EXPECT_EQ(::bind(socketEnd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            break;
        }
        case Special::DeviceNode:
            // A link is enough, as creating a device node usually needs special rights. The upload
            // has to look at the link's target to report a device, and reading /dev/zero would
            // never come to an end.
            EXPECT_TRUE(QFile::link(u"/dev/zero"_s, path));
            break;
        }
        return path;
    }

    // Also covers a test that ended early, before it set stop itself. The thread must be joined
    // before the fixture goes, since destroying a running std::thread ends the program. The base
    // class comes last, when nothing here uses the path any more.
    void TearDown() override {
        stop.store(true);
        if (writer.joinable())
            writer.join();
        if (socketEnd >= 0)
            ::close(socketEnd);
        UploadCheck::TearDown();
    }

    std::thread writer;
    // Atomic because the test's thread sets it while the writer reads it.
    std::atomic<bool> stop{false};
    // Negative means that no socket was opened, so there is nothing to close.
    int socketEnd = -1;
};

// Only regular files are sent: a named pipe, a socket or a device node fails its row at once with why it was
// skipped, and nothing reaches the player.
TEST_P(SpecialFileUpload, IsSkippedWithTheReason) {
    const SpecialCase& c = GetParam();
    open(c.family);
    const QString path = make(c.kind, c.track ? u"s.mp3"_s : u"s.txt"_s);
    // Calls send() directly, because upload() would first write a regular file under the name.
    std::shared_ptr<NJBTransactionResult> result = send(path, c.track);
    // The upload has returned, so no reader is left that would need the writer.
    stop.store(true);
    EXPECT_FALSE(result->success());
    EXPECT_EQ(result->resultString().toStdString(), c.result.toStdString());
    const std::map<QString, qint64> left = added();
    EXPECT_TRUE(left.empty()) << left.begin()->first.toStdString() << " " << left.begin()->second;
}

// Each family is covered, with tracks and data files, since the two go through different calls of
// the device object. The file names in the rows must match those that the test passes to make().
INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialFileUpload,
    ::testing::Values(SpecialCase{.name = "MtpTrackPipe",
                                  .family = Family::Mtp,
                                  .track = true,
                                  .result = u"Skipped 's.mp3': it is a named pipe, not a regular file"_s},
                      SpecialCase{.name = "MtpFilePipe",
                                  .family = Family::Mtp,
                                  .result = u"Skipped 's.txt': it is a named pipe, not a regular file"_s},
                      SpecialCase{.name = "MtpFileSocket",
                                  .family = Family::Mtp,
                                  .kind = Special::Socket,
                                  .result = u"Skipped 's.txt': it is a socket, not a regular file"_s},
                      SpecialCase{.name = "MtpTrackDevice",
                                  .family = Family::Mtp,
                                  .track = true,
                                  .kind = Special::DeviceNode,
                                  .result = u"Skipped 's.mp3': it is a device, not a regular file"_s},
                      SpecialCase{.name = "Njb3TrackPipe",
                                  .family = Family::Njb3,
                                  .track = true,
                                  .result = u"Skipped 's.mp3': it is a named pipe, not a regular file"_s},
                      SpecialCase{.name = "Njb3FileDevice",
                                  .family = Family::Njb3,
                                  .kind = Special::DeviceNode,
                                  .result = u"Skipped 's.txt': it is a device, not a regular file"_s},
                      SpecialCase{.name = "Njb1TrackSocket",
                                  .family = Family::Njb1,
                                  .track = true,
                                  .kind = Special::Socket,
                                  .result = u"Skipped 's.mp3': it is a socket, not a regular file"_s}),
    [](const ::testing::TestParamInfo<SpecialCase>& which) { return std::string(which.param.name); });

} // namespace
