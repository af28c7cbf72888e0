#include "DeviceFixture.h"
#include "model/Track.h"
#include "store/Profiles.h"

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
