#include "DeviceFixture.h"
#include "TagFixtures.h"
#include "device/PendingAlbums.h"
#include "model/Track.h"
#include "store/Profiles.h"
#include "tags/ID3Tagger.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

struct ArtCase {
    const char* name;
    const char* profile;
    std::uint32_t side; // the sample side the player states, 0 for the profile's own
};

class AlbumArtLimitsTest : public DeviceTest, public ::testing::WithParamInterface<ArtCase> {};

// Noise, which a JPEG cannot make small: only a smaller picture or a lower quality fits a byte limit.
QImage noise(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    return image;
}

} // namespace

// With the preference at its largest, what the album holds is a JPEG within the sides and the bytes that
// the player's own description of the sample states.
TEST_P(AlbumArtLimitsTest, TheAlbumHoldsArtWithinThePlayersLimits) {
    std::shared_ptr<testbed::Store> made = testbed::Store::create(Family::Mtp);
    ASSERT_TRUE(testbed::applyMtpProfile(*made, GetParam().profile));
    made->mtp.transactionLatencyUs = 0;
    if (GetParam().side)
        made->mtp.maxSampleSide = GetParam().side;
    const std::uint32_t side = made->mtp.maxSampleSide;
    const std::uint32_t bytes = made->mtp.maxSampleBytes;
    plug(made);
    connect();
    njb->setCreateAlbumFiles(true);
    njb->setUploadAlbumArt(true);
    njb->setAlbumArtWidth(1000);
    njb->setAlbumArtHeight(1000);

    auto track = std::make_shared<Track>();
    track->setFullPath(writeLocalFile(scratch.filePath(u"art.mp3"_s), 3000));
    track->setFilesize(3000);
    track->setFileType(MyItem::FileTypeMP3);
    track->setTitle(u"Art"_s);
    track->setAlbum(u"Pictures"_s);
    track->setImage(noise(400));
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
    ASSERT_TRUE(result->success()) << result->resultString().toStdString();

    auto lock = store->lock();
    const std::vector<const StoreObject*> albums = objectsOfKind(*store, StoreObject::Kind::Album);
    ASSERT_EQ(albums.size(), 1u);
    ASSERT_TRUE(albums[0]->picture);
    const QByteArray held = bytesOf(albums[0]->picture->content);
    ASSERT_FALSE(held.isEmpty());
    EXPECT_LE(std::uint32_t(held.size()), bytes);
    ASSERT_TRUE(held.startsWith("\xFF\xD8\xFF"));
    const QImage shown = QImage::fromData(held, "JPEG");
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(std::uint32_t(shown.width()), side);
    EXPECT_LE(std::uint32_t(shown.height()), side);
    EXPECT_GE(shown.width(), 16);
}

INSTANTIATE_TEST_SUITE_P(Players, AlbumArtLimitsTest,
                         ::testing::Values(ArtCase{"ideal", "ideal", 0}, ArtCase{"sansa", "sansa", 0},
                                           ArtCase{"zen", "zen", 0}, ArtCase{"smallSides", "ideal", 64}),
                         [](const ::testing::TestParamInfo<ArtCase>& param) {
                             return std::string(param.param.name);
                         });

// A phone keeps no album objects: art that a track's file does not carry goes inside the copy that is sent
// (the user's file stays as it is), a file with a picture of its own goes as it is, and the batch says so
// once.
TEST_F(DeviceTest, OnAPlayerWithoutAlbumsTheArtGoesInsideTheFiles) {
    std::shared_ptr<testbed::Store> made = testbed::Store::create(Family::Mtp);
    ASSERT_TRUE(testbed::applyMtpProfile(*made, "android"));
    made->mtp.transactionLatencyUs = 0;
    plug(made);
    connect();
    njb->setCreateAlbumFiles(true);
    njb->setUploadAlbumArt(true);
    const QImage cover = noise(64);
    const auto song = [&](const QString& name, bool artInside) {
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(TagFixtures::writeFile(path, TagFixtures::mp3Frames(8)));
        if (artInside) {
            EXPECT_TRUE(ID3Tagger::embedArt(path, cover));
        }
        auto track = std::make_shared<Track>();
        track->setFullPath(path);
        track->setFilesize(quint64(QFileInfo(path).size()));
        track->setFileType(MyItem::FileTypeMP3);
        track->setTitle(name);
        track->setAlbum(u"Pictures"_s);
        track->setImage(cover);
        return track;
    };
    const std::shared_ptr<Track> beside = song(u"beside.mp3"_s, false);
    const std::shared_ptr<Track> inside = song(u"inside.mp3"_s, true);
    QFile insideFile(inside->fullPath());
    ASSERT_TRUE(insideFile.open(QIODevice::ReadOnly));
    const QByteArray insideBytes = insideFile.readAll();

    PendingAlbums batch;
    std::vector<QString> rows;
    for (const std::shared_ptr<Track>& track : {beside, inside}) {
        std::shared_ptr<NJBTransactionResult> result =
            run([&] { return njb->uploadBatchTrack(track, batch); });
        ASSERT_TRUE(result->success()) << result->resultString().toStdString();
        rows.push_back(result->resultString());
    }
    const QString note = u"The player keeps no albums: the art goes inside the files."_s;
    EXPECT_TRUE(rows[0].endsWith(note)) << rows[0].toStdString();
    EXPECT_FALSE(rows[1].contains(note)) << rows[1].toStdString();
    EXPECT_FALSE(ID3Tagger::hasEmbeddedArt(beside->fullPath())) << "the user's file is left as it was";

    auto lock = store->lock();
    EXPECT_TRUE(objectsOfKind(*store, StoreObject::Kind::Album).empty());
    const StoreObject* sentBeside = objectNamed(*store, "beside.mp3");
    const StoreObject* sentInside = objectNamed(*store, "inside.mp3");
    ASSERT_TRUE(sentBeside && sentInside);
    const QString held = scratch.filePath(u"held.mp3"_s);
    ASSERT_TRUE(TagFixtures::writeFile(held, bytesOf(sentBeside->content)));
    EXPECT_TRUE(ID3Tagger::hasEmbeddedArt(held));
    EXPECT_EQ(bytesOf(sentInside->content), insideBytes);
}
