// Names, counts and sizes each player takes, checked before the send: through the real libmtp and libnjb on
// the virtual players' profiles, with what the player holds afterwards read from its store.
#include "DeviceFixture.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/FilesizeFormatter.h"
#include "mtp/MtpCodes.h"
#include "mtp/MtpPlayer.h"
#include "store/Profiles.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

class PlayerNames : public DeviceTest {
protected:
    void open(const char* profile, Family family = Family::Mtp) {
        auto made = testbed::Store::create(family);
        if (family == Family::Mtp) {
            ASSERT_TRUE(testbed::applyMtpProfile(*made, profile));
            made->mtp.transactionLatencyUs = 0;
        }
        testbed::populate(*made, {.tracks = 2, .files = 2, .playlists = 0, .albums = false, .seed = 3});
        plug(made);
        connect();
        ASSERT_TRUE(run([this] { return njb->tracks(); }));
        ASSERT_TRUE(run([this] { return njb->dataFiles(); }));
    }

    std::shared_ptr<NJBTransactionResult> uploadTrack(const QString& name,
                                                      std::shared_ptr<Track>* sent = nullptr) {
        auto track = std::make_shared<Track>();
        track->setFullPath(writeLocalFile(scratch.filePath(u"t/"_s + name), 3000));
        track->setFileType(MyItem::FileTypeMP3);
        track->setTitle(u"Title"_s);
        if (sent)
            *sent = track;
        return run([&] { return njb->uploadTrack(track); });
    }

    std::shared_ptr<NJBTransactionResult> uploadFile(const QString& name, const QString& folder = u"\\"_s,
                                                     std::shared_ptr<DataFile>* sent = nullptr) {
        auto file = std::make_shared<DataFile>();
        file->setFullPath(writeLocalFile(scratch.filePath(u"f/"_s + name), 1000));
        file->setFilename(name);
        file->fileTypeFromExtension();
        if (sent)
            *sent = file;
        return run([&] { return njb->uploadFile(file, folder); });
    }

    std::size_t objectCount() const {
        auto lock = store->lock();
        return store->objects().size();
    }

    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(QDir(scratch.path()).mkpath(u"t"_s));
        ASSERT_TRUE(QDir(scratch.path()).mkpath(u"f"_s));
    }
};

// Each profile takes the FAT-safe name, holds it, and the row names it; the unsafe name would have been
// refused by the Sansa's FAT volume.
TEST_F(PlayerNames, NamesAreMadeAcceptableBeforeTheSendOnEveryProfile) {
    for (const char* profile : {"ideal", "android", "sansa", "walkman", "zen"}) {
        SCOPED_TRACE(profile);
        open(profile);
        std::shared_ptr<Track> track;
        std::shared_ptr<NJBTransactionResult> sent = uploadTrack(u"a:b?.mp3"_s, &track);
        ASSERT_TRUE(sent->success()) << sent->resultString().toStdString();
        EXPECT_TRUE(sent->resultString().startsWith(u"Stored as 'a_b_.mp3'"_s))
            << sent->resultString().toStdString();
        EXPECT_EQ(track->filename(), u"a_b_.mp3"_s);
        const StoreObject* held = objectNamed(*store, "a_b_.mp3");
        ASSERT_TRUE(held);
        EXPECT_EQ(held->id, track->itemID());

        std::shared_ptr<DataFile> file;
        sent = uploadFile(u"notes|draft. "_s, u"\\"_s, &file);
        ASSERT_TRUE(sent->success()) << sent->resultString().toStdString();
        EXPECT_TRUE(sent->resultString().startsWith(u"Stored as 'notes_draft'"_s))
            << sent->resultString().toStdString();
        EXPECT_EQ(file->filename(), u"notes_draft"_s);
        EXPECT_TRUE(objectNamed(*store, "notes_draft"));

        // A name the player takes as it is is sent as it is, and the row says only the speed.
        sent = uploadFile(u"plain.txt"_s);
        ASSERT_TRUE(sent->success());
        EXPECT_TRUE(statesSpeedIfAny(sent->resultString())) << sent->resultString().toStdString();
        EXPECT_TRUE(objectNamed(*store, "plain.txt"));
        run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
    }
}

// The Walkman refuses a second file of one name anywhere: a name the player has in another folder, or as a
// track, is changed before the send, and each new copy gets the next number.
TEST_F(PlayerNames, AWalkmanGetsANameNoFileOfItHas) {
    open("walkman");
    ASSERT_TRUE(uploadTrack(u"Song.mp3"_s)->success());
    std::shared_ptr<NJBTransactionResult> sent = uploadFile(u"song.MP3"_s, u"\\Playlists\\"_s);
    ASSERT_TRUE(sent->success()) << sent->resultString().toStdString();
    EXPECT_TRUE(sent->resultString().startsWith(u"Stored as 'song (2).MP3'"_s))
        << sent->resultString().toStdString();
    std::shared_ptr<Track> track;
    sent = uploadTrack(u"Song.mp3"_s, &track);
    ASSERT_TRUE(sent->success()) << sent->resultString().toStdString();
    EXPECT_EQ(track->filename(), u"Song (3).mp3"_s);
    for (const char* name : {"Song.mp3", "song (2).MP3", "Song (3).mp3"})
        EXPECT_TRUE(objectNamed(*store, name)) << name;
    // Not one refused send: every name was free when it went.
    std::size_t sends = 0;
    for (const auto& op : static_cast<testbed::MtpPlayer&>(*player).operations()) {
        if (op.code != testbed::mtp::OC::SendObjectInfo && op.code != testbed::mtp::OC::SendObjectPropList)
            continue;
        ++sends;
        EXPECT_EQ(op.response, testbed::mtp::RC::OK);
    }
    EXPECT_EQ(sends, 3u);
}

// A player whose library entry says 7-bit gets 7-bit names; the same rule on a player whose entry does not
// say so refuses the name, and the row says which.
TEST_F(PlayerNames, SevenBitNamesWhereTheTableSaysSoAndARefusalThatNamesTheName) {
    struct Case {
        const char* what;
        std::uint16_t vendor, product;
        bool sent;
    };
    for (const Case c : {Case{"Philips Shoqbox, 7-bit in libmtp's table", 0x0471, 0x0172, true},
                         Case{"a player libmtp knows nothing of", 0x045e, 0x0622, false}}) {
        SCOPED_TRACE(c.what);
        auto made = testbed::Store::create(Family::Mtp);
        made->identity.vendorId = c.vendor;
        made->identity.productId = c.product;
        made->mtp.fileNames = "7bit";
        plug(made);
        connect();
        ASSERT_TRUE(run([this] { return njb->dataFiles(); }));
        const std::size_t before = objectCount();
        std::shared_ptr<NJBTransactionResult> sent = uploadFile(u"Caf\u00e9 \u00fcber.txt"_s);
        if (c.sent) {
            ASSERT_TRUE(sent->success()) << sent->resultString().toStdString();
            EXPECT_TRUE(objectNamed(*store, "Cafe uber.txt"));
        } else {
            EXPECT_FALSE(sent->success());
            EXPECT_EQ(sent->resultString(),
                      u"The player does not accept the name 'Caf\u00e9 \u00fcber.txt'"_s);
            EXPECT_EQ(objectCount(), before);
        }
        run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
    }
}

// A copy is refused, before any file, when the player would pass its file cap or its free space; the ZEN
// tells its cap in its storage information.
TEST_F(PlayerNames, ACopyBeyondTheFileCapOrTheFreeSpaceIsRefusedWithTheFigures) {
    open("zen");
    const quint64 held =
        store->ofKind(StoreObject::Kind::File).size() + store->ofKind(StoreObject::Kind::Track).size();
    store->mtp.maxFiles = std::uint32_t(held + 120);
    const quint64 free = store->freeBytes(store->storages.front().id);
    struct Case {
        quint64 files, bytes;
        QString refusal; // empty: the copy fits
    };
    const Case cases[] = {
        {120, 1000, QString()},
        {300, 1000, u"The player has room for 120 more files; this copy has 300"_s},
        {10, free + 1,
         u"The player has %1 free; this copy needs %2"_s.arg(FilesizeFormatter::filesizeString(free),
                                                             FilesizeFormatter::filesizeString(free + 1))},
    };
    for (const Case& c : cases) {
        std::shared_ptr<NJBTransactionResult> checked =
            run([&] { return njb->checkRoomForCopy(c.files, c.bytes, 100); });
        EXPECT_EQ(checked->success(), c.refusal.isEmpty()) << c.files;
        EXPECT_EQ(checked->resultString(), c.refusal);
    }
    // The last file under the cap goes; the one after it is refused before the send.
    store->mtp.maxFiles = std::uint32_t(held + 1);
    ASSERT_TRUE(uploadFile(u"last.txt"_s)->success());
    const std::size_t before = objectCount();
    std::shared_ptr<NJBTransactionResult> over = uploadFile(u"over.txt"_s);
    EXPECT_FALSE(over->success());
    EXPECT_EQ(over->resultString(), u"The player has room for 0 more files; this copy has 1"_s);
    EXPECT_EQ(objectCount(), before);
}

// Files of 4 GiB and more: listed with their size where the player has them, and refused before the send
// where its storage is a FAT volume or its library counts sizes in 32 bits.
TEST_F(PlayerNames, FilesOver4GiBAreListedWithTheirSizeAndRefusedWhereTheyCannotGo) {
    constexpr quint64 big = 5ull << 30;
    struct Case {
        const char* profile;
        Family family;
        bool refused;
    };
    for (const Case c : {Case{"ideal", Family::Mtp, false}, Case{"android", Family::Mtp, false},
                         Case{"sansa", Family::Mtp, true}, Case{"njb3", Family::Njb3, true}}) {
        SCOPED_TRACE(c.profile);
        open(c.profile, c.family);
        if (!c.refused) {
            {
                auto lock = store->lock();
                StoreObject film;
                film.kind = StoreObject::Kind::File;
                film.format = testbed::mtp::OFC::MP4; // of a format the player plays
                film.name = "film.mp4";
                film.storageId = store->storages.front().id;
                film.content = testbed::Content::synthetic(big, 9);
                store->add(film);
                StoreObject book;
                book.kind = StoreObject::Kind::Track;
                book.format = testbed::mtp::OFC::MP3;
                book.name = "book.mp3";
                book.title = "Book";
                book.parentId = store->rootFolder("Music")->id;
                book.storageId = store->storages.front().id;
                book.content = testbed::Content::synthetic(big + 7, 10);
                store->add(book);
            }
            run([this] { njb->disconnect(); });
            connect();
            const std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
            ASSERT_TRUE(root);
            const auto listed = std::dynamic_pointer_cast<DataFile>(root->itemWithDescription(u"film.mp4"_s));
            ASSERT_TRUE(listed);
            EXPECT_EQ(listed->size(), big);
            const std::shared_ptr<TrackList> tracks = run([this] { return njb->tracks(); });
            ASSERT_TRUE(tracks);
            const auto found = std::find_if(tracks->begin(), tracks->end(),
                                            [](const auto& track) { return track->title() == u"Book"_s; });
            ASSERT_NE(found, tracks->end());
            EXPECT_EQ((*found)->filesize(), big + 7);
            // The other files keep the sizes they have.
            for (const StoreObject* track : store->ofKind(StoreObject::Kind::Track)) {
                for (const auto& shown : *tracks) {
                    if (shown->itemID() == track->id) {
                        EXPECT_EQ(shown->filesize(), track->content.size());
                    }
                }
            }
        } else {
            const QString path = scratch.filePath(u"f/huge.bin"_s);
            QFile huge(path);
            ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
            ASSERT_TRUE(huge.resize(qint64(big))); // sparse: no disk used
            huge.close();
            auto file = std::make_shared<DataFile>();
            file->setFullPath(path);
            file->setFilename(u"huge.bin"_s);
            file->fileTypeFromExtension();
            const std::size_t before = objectCount();
            std::shared_ptr<NJBTransactionResult> sent = run([&] { return njb->uploadFile(file, u"\\"_s); });
            EXPECT_FALSE(sent->success());
            EXPECT_EQ(sent->resultString(), u"The player takes files of up to %1; this one has %2"_s.arg(
                                                FilesizeFormatter::filesizeString(0xFFFFFFFFu),
                                                FilesizeFormatter::filesizeString(big)));
            EXPECT_EQ(objectCount(), before);
        }
        run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
    }
}

} // namespace
