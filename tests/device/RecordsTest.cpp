// The device object's own arithmetic and the library records it builds, checked through the real libraries'
// record functions; no player is needed.
#include "device/LibraryRecords.h"
#include "device/NJB.h"
#include "device/TransferProgress.h"
#include "engine/StatusDisplayer.h"
#include "engine/StatusView.h"
#include "model/Track.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

TEST(RateString, RoundsToOneDecimal) {
    // Each pair is a value and its text. 9.96 has to carry into a new digit and give 10.0, 0.04
    // falls to 0.0, and 0.05, on the border between two tenths, goes up.
    const std::pair<double, const char*> cases[] = {
        {2.349, "2.3"}, {2.36, "2.4"},     {9.96, "10.0"}, {0.04, "0.0"},
        {0.05, "0.1"},  {123.46, "123.5"}, {0, "0.0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(NJB::rateString(value), QString::fromLatin1(text)) << value;
    // A transfer faster than the clock can tell, or absurd figures, still give a text.
    EXPECT_FALSE(NJB::rateString(1e300).isEmpty());
}

// A transfer states its speed only when it lasted long enough to be timed and the speed shows as more than
// nothing.
TEST(RateString, SpeedOnlyWhereMeasured) {
    // A megabit here is 1048576 bits: 1048576 bytes in one second are 8388608 bits, shown as 8.0,
    // where a million bits to the megabit would show 8.4. 0.2 seconds is too short to be timed and
    // 0.5 is enough. 100 bytes in a second would round to 0.0, so the text stays empty, as it does
    // for a negative duration.
    const struct {
        quint64 bytes;
        double seconds;
        const char* text;
    } cases[] = {
        {1048576, 0, ""},
        {1048576, 0.2, ""},
        {1048576, 0.5, "Speed 16.0 Mbps"},
        {1048576, 1, "Speed 8.0 Mbps"},
        {100, 1, ""},
        {0, 3, ""},
        {1048576, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NJB::speedString(c.bytes, c.seconds), QString::fromLatin1(c.text))
            << c.bytes << " " << c.seconds;
}

TEST(FileTypes, AudioTypes) {
    for (int code : {0, 1, 2, 3, 4, 5, 6, 29, 30, 31, 32, 33})
        EXPECT_TRUE(NJB::isAudioType(code)) << code;
    // The audio codes form two runs, 0 to 6 and 29 to 33. The values -1, 7, 28 and 34 touch the
    // ends of those runs, so a range widened by one fails here.
    for (int code : {-1, 7, 13, 28, 34, 43, 44, 1000})
        EXPECT_FALSE(NJB::isAudioType(code)) << code;
}

TEST(FileTypes, TranslatedAtTheLibmtpBoundary) {
    EXPECT_EQ(device::fileTypeToLibmtp(MyItem::FileTypeWAV), LIBMTP_FILETYPE_WAV);
    EXPECT_EQ(device::fileTypeToLibmtp(MyItem::FileTypeMP3), LIBMTP_FILETYPE_MP3);
    EXPECT_EQ(device::fileTypeToLibmtp(MyItem::FileTypeJPEG), LIBMTP_FILETYPE_JPEG);
    EXPECT_EQ(device::fileTypeToLibmtp(33), LIBMTP_FILETYPE_M4A);
    EXPECT_EQ(device::fileTypeToLibmtp(MyItem::FileTypeAlbum), LIBMTP_FILETYPE_ALBUM);
    EXPECT_EQ(device::fileTypeToLibmtp(MyItem::FileTypePlaylist), LIBMTP_FILETYPE_PLAYLIST);
    EXPECT_EQ(device::fileTypeToLibmtp(MyItem::FileTypeUnknown), LIBMTP_FILETYPE_UNKNOWN);
    // Codes outside the known range, below zero or far above it, have to come out as the unknown
    // type.
    EXPECT_EQ(device::fileTypeToLibmtp(-3), LIBMTP_FILETYPE_UNKNOWN);
    EXPECT_EQ(device::fileTypeToLibmtp(500), LIBMTP_FILETYPE_UNKNOWN);
    // Every code up to and including FileTypeUnknown has to survive the way there and back. Two
    // codes that share one libmtp type would break this, since only one of them could come back.
    for (qint32 code = 0; code <= MyItem::FileTypeUnknown; ++code)
        EXPECT_EQ(device::fileTypeFromLibmtp(device::fileTypeToLibmtp(code)), code);
    // In the other direction, a libmtp type without a counterpart here, such as a folder, and a
    // number libmtp does not define both end as FileTypeUnknown.
    EXPECT_EQ(device::fileTypeFromLibmtp(LIBMTP_FILETYPE_FOLDER), MyItem::FileTypeUnknown);
    EXPECT_EQ(device::fileTypeFromLibmtp(0xFFFF), MyItem::FileTypeUnknown);
}

// Keeps the task percentages in the order they arrive and drops the other reports, so a test can
// compare the whole sequence and notice a missing, doubled or misplaced one.
class CountingView : public StatusView {
public:
    void showStatusText(const QString&) override {}
    void showTaskProgress(double percent) override { task.push_back(percent); }
    void showTotalProgress(double) override {}
    void showDiskSpaceText(const QString&) override {}
    std::vector<double> task;
};

// On the main thread the status displayer shows a report at once, which makes the callbacks observable.
class ProgressTest : public ::testing::Test {
protected:
    // The callbacks under test are handed no displayer, so what is connected here is what lets
    // their reports reach the view. It has to be in place before the first callback.
    void SetUp() override {
        status = std::make_shared<StatusDisplayer>(&view);
        status->incrementTaskCount();
        njb = std::make_unique<NJB>();
        njb->setStatusDisplayer(status);
    }
    // Members are destroyed in reverse order, so the view has to stay first: the displayer is
    // given its plain address and must be gone before it.
    CountingView view;
    std::shared_ptr<StatusDisplayer> status;
    std::unique_ptr<NJB> njb;
};

TEST_F(ProgressTest, ThrottledListingReportsEveryTenthStepAndNeverCancels) {
    const std::atomic<bool> throttle{true};
    const std::atomic<bool> cancel{false};
    const device::ProgressContext context{&throttle, &cancel};
    // The counts 0 to 25 make 26 calls, of which only 0, 10 and 20 reach the view. The last call
    // is not reported, because 25 is neither a tenth step nor the end. The answer 0 tells libmtp
    // to carry on.
    for (uint64_t sent = 0; sent <= 25; ++sent)
        EXPECT_EQ(device::mtp_progress(sent, 100, &context), 0);
    EXPECT_EQ(view.task, (std::vector<double>{0, 10, 20}));
}

// A long listing makes more reports than the bar has steps: each step is drawn once, in order, up to the end.
TEST_F(ProgressTest, LongListingDrawsEachStepOnce) {
    const std::atomic<bool> throttle{true};
    const std::atomic<bool> cancel{false};
    const device::ProgressContext context{&throttle, &cancel};
    // One report in ten still leaves 2501 of them, for the counts 0, 10, 20 and so on up to 25000,
    // so neighbouring reports can fall on the same step of the bar.
    constexpr uint64_t tracks = 25000;
    for (uint64_t sent = 0; sent <= tracks; ++sent)
        device::mtp_progress(sent, tracks, &context);
    // Step 0 and the last step are both drawn, hence one entry more than progressSteps. Entry i
    // then has to belong to step i, which rules out gaps, repeats and a wrong order together.
    ASSERT_EQ(view.task.size(), std::size_t(StatusView::progressSteps + 1));
    for (std::size_t i = 0; i < view.task.size(); ++i)
        ASSERT_EQ(StatusView::progressStep(view.task[i]), int(i)) << i;
}

// Each count in a task of its own, since a task's bar does not go back.
TEST_F(ProgressTest, PercentIsComputedFromFullWidthCounts) {
    const std::atomic<bool> off{false};
    const device::ProgressContext context{&off, &off};
    // The largest 64-bit count catches narrow arithmetic. Multiplying it by 100 as an integer
    // would wrap, and cutting both counts to 32 bits would leave 0xFFFFFFFF twice and give 100
    // percent instead of 50.
    const uint64_t huge = 0xFFFFFFFFFFFFFFFFull;
    device::mtp_progress(huge / 2, huge, &context);
    EXPECT_DOUBLE_EQ(view.task.back(), 50.0);
    status->startTask();
    // A total of zero has to give 0 percent and not a division by zero. The new task before it is
    // needed because the bar already stands at 50.
    device::mtp_progress(1, 0, &context);
    EXPECT_EQ(view.task.back(), 0.0);
    status->startTask();
    // This callback gets no buffer and no user data, so it must do without both: 3 of 4 is
    // reported as 75 percent and the answer is 0.
    EXPECT_EQ(device::progress(3, 4, nullptr, 0, nullptr), 0);
    EXPECT_DOUBLE_EQ(view.task.back(), 75.0);
}

// A cancel request takes effect at the first callback where libmtp can leave the session usable, and every
// callback (each a new step of the bar here) is still reported.
TEST_F(ProgressTest, CancelWaitsForTheFirstCleanCallback) {
    const std::atomic<bool> off{false};
    const std::atomic<bool> cancel{true};
    // The count runs on through all three contexts. With a total of 100 it equals the percentage,
    // so each call moves the bar by one step and none is swallowed as a repeat.
    uint64_t sent = 0;
    for (int first : {1, device::firstCancellableUploadCall, device::firstCancellableDownloadCall}) {
        const device::ProgressContext context{&off, &cancel, first};
        int answered = 0;
        // The loop ends at the first answer other than 0, which asks libmtp to stop. Only the
        // calls before it are counted in answered, so the refusing call is number answered + 1.
        // The count is raised for that call too, and the next context starts on a fresh step.
        while (device::mtp_progress(sent++, 100, &context) == 0)
            ++answered;
        EXPECT_EQ(answered + 1, first);
    }
    // Six calls are made in all: one for the first context, and for the other two as many as their
    // constants say, which therefore add up to 5. A change to either constant changes this list.
    EXPECT_EQ(view.task, (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

TEST(UniqueFilename, AppendsUnderscoresBeforeTheExtension) {
    QTemporaryDir folder;
    // Creates an empty file, since only the existence of a name matters. ASSERT_TRUE returns from
    // the lambda alone, not from the test, and needs the lambda to return void.
    const auto touch = [&](const QString& name) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(u"song.mp3"_s);
    touch(u"song_.mp3"_s);
    touch(u"README"_s);
    touch(u".hidden"_s);
    touch(u"a.b.c"_s);
    // Both song.mp3 and song_.mp3 are taken, so a second underscore is added. A free name comes
    // back unchanged.
    EXPECT_EQ(NJB::uniqueFilename(folder.filePath(u"song.mp3"_s)), folder.filePath(u"song__.mp3"_s));
    EXPECT_EQ(NJB::uniqueFilename(folder.filePath(u"free.mp3"_s)), folder.filePath(u"free.mp3"_s));
    EXPECT_EQ(NJB::uniqueFilename(folder.filePath(u"README"_s)), folder.filePath(u"README_"_s));
    // A leading dot does not start an extension, so the underscore goes to the end of the name.
    // With several dots only the last one counts, and a.b.c becomes a.b_.c.
    EXPECT_EQ(NJB::uniqueFilename(folder.filePath(u".hidden"_s)), folder.filePath(u".hidden_"_s));
    EXPECT_EQ(NJB::uniqueFilename(folder.filePath(u"a.b.c"_s)), folder.filePath(u"a.b_.c"_s));
}

TEST(AlbumArt, ScaledProportionallyIntoTheConfiguredSize) {
    struct Case {
        QSize source;
        QRect drawn;
    };
    // 400 by 200 shrinks by a factor of 4 to 100 by 50, which leaves 25 clear rows above and
    // below. The upright picture gets its margins left and right, and the small one is enlarged
    // until it fills the square.
    const Case cases[] = {
        {{400, 200}, {0, 25, 100, 50}},
        {{200, 400}, {25, 0, 50, 100}},
        {{100, 100}, {0, 0, 100, 100}},
        {{50, 50}, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        QImage source(c.source, QImage::Format_ARGB32);
        source.fill(Qt::red);
        const QImage scaled = NJB::imageByScalingProportionallyToSize(source, QSize(100, 100));
        ASSERT_EQ(scaled.size(), QSize(100, 100));
        for (int y = 0; y < 100; y += 3) {
            for (int x = 0; x < 100; x += 3) {
                // The expected area is shrunk by one pixel here and grown by one below, so pixels
                // along its edge, where scaling may blend, belong to neither. For the wide picture
                // rows 26 to 73 must be opaque, rows up to 23 and from 76 on must be clear, and
                // 24, 25, 74 and 75 are left open.
                const bool inside = c.drawn.adjusted(1, 1, -1, -1).contains(x, y);
                const bool outside = !c.drawn.adjusted(-1, -1, 1, 1).contains(x, y);
                // The source is filled with opaque red, so alpha alone tells the drawn picture
                // from the margin.
                const int alpha = qAlpha(scaled.pixel(x, y));
                if (inside) {
                    EXPECT_EQ(alpha, 255)
                        << c.source.width() << "x" << c.source.height() << " at " << x << "," << y;
                }
                if (outside) {
                    EXPECT_EQ(alpha, 0)
                        << c.source.width() << "x" << c.source.height() << " at " << x << "," << y;
                }
            }
        }
    }
    // A picture that is null and a target without width have nothing to scale, and both give a
    // null image.
    EXPECT_TRUE(NJB::imageByScalingProportionallyToSize(QImage(), QSize(100, 100)).isNull());
    EXPECT_TRUE(
        NJB::imageByScalingProportionallyToSize(QImage(10, 10, QImage::Format_RGB32), QSize(0, 5)).isNull());
}

TEST(NJBText, CutToWhatLibnjbBuffersHold) {
    const QString longText(100000, u'x');
    EXPECT_EQ(device::njbText(longText, false).size(), 511);
    EXPECT_LE(device::njbText(longText, true).size(), 200);
    // Non-BMP characters are never split, and first-generation players get Latin-1 only.
    const QString emoji = QString(510, u'a') + QString::fromUtf8("\xF0\x9F\x8E\xB5");
    // The note takes four bytes in UTF-8 and only one is left of the 511, so it is dropped whole
    // and the text ends at 510.
    EXPECT_EQ(device::njbText(emoji, false), QByteArray(510, 'a'));
    // For a first-generation player the e with diaeresis becomes the single byte EB, and the
    // omega, which Latin-1 lacks, becomes a question mark.
    EXPECT_EQ(device::njbText(u"Zo\u00eb \u03a9"_s, true), QByteArray("Zo\xeb ?"));
    EXPECT_EQ(device::njbText(u"\u03a9"_s, true), QByteArray("?"));
    // A null text stays null and does not turn into an empty one.
    EXPECT_TRUE(device::njbText(QString(), false).isNull());
}

class TrackRecords : public ::testing::Test {
protected:
    std::shared_ptr<Track> track = std::make_shared<Track>();
};

TEST_F(TrackRecords, LibmtpRecordFillsPlaceholdersAndTranslatesTheType) {
    track->setFileType(MyItem::FileTypeMP3);
    track->setYear(0);
    track->setLength(245);
    // 0x10007 does not fit the 16-bit track number of the libmtp record, which keeps the lower
    // half, 7.
    track->setTrackNumber(0x10007);
    // Five thousand million bytes are more than 32 bits can hold, so the size must stay 64 bits
    // wide all the way into the record.
    track->setFilesize(5000000000ull);
    track->setItemID(77);
    track->setRating(60);
    device::MTPTrack record = device::libmtpTrack_tFromTrack(*track);
    EXPECT_EQ(record->filetype, LIBMTP_FILETYPE_MP3);
    EXPECT_STREQ(record->title, "Unknown title");
    EXPECT_STREQ(record->album, "Unknown album");
    EXPECT_STREQ(record->artist, "Unknown artist");
    // Genre gets no placeholder but an empty text, while a filename that was not set stays null. A
    // year of 0 still gives a full date text, with 0000 in front.
    EXPECT_STREQ(record->genre, "");
    EXPECT_STREQ(record->date, "00000101T000000.0");
    EXPECT_EQ(record->tracknumber, 7);
    // libmtp counts the duration in milliseconds, so 245 seconds become 245000.
    EXPECT_EQ(record->duration, 245000u);
    EXPECT_EQ(record->filesize, 5000000000ull);
    EXPECT_EQ(record->filename, nullptr);
    EXPECT_EQ(record->rating, 60);
    EXPECT_EQ(record->item_id, 77u);
    EXPECT_EQ(record->parent_id, 0u);

    track->setTitle(u"T\u00eftle"_s);
    track->setYear(1999);
    track->setFilename(u"x.mp3"_s);
    // The same track again, now with a title, a year and a filename: the real values replace the
    // placeholders, and the title goes out as UTF-8.
    record = device::libmtpTrack_tFromTrack(*track);
    EXPECT_STREQ(record->title, "T\xc3\xaftle");
    EXPECT_STREQ(record->date, "19990101T000000.0");
    EXPECT_STREQ(record->filename, "x.mp3");
}

TEST_F(TrackRecords, SongidCarriesTheFramesInOrder) {
    track->setTitle(u"Title"_s);
    track->setArtist(u"Artist"_s);
    track->setFileType(MyItem::FileTypeMP3);
    track->setFilesize((1ull << 32) + 5);
    track->setYear(0);
    track->setTrackNumber(3);
    track->setLength(200);
    track->setFullPath(u"/music/a.mp3"_s);
    device::NJBSongid songid = device::songidStructFromTrack(*track, false);
    std::vector<std::string> labels;
    // Getframe walks the list from a position kept in the songid, so it is rewound first to start
    // at the first frame.
    NJB_Songid_Reset_Getframe(songid.get());
    while (njb_songid_frame_t* frame = NJB_Songid_Getframe(songid.get()))
        labels.emplace_back(frame->label);
    EXPECT_EQ(labels, (std::vector<std::string>{"CODEC", "FILE SIZE", "TITLE", "ALBUM", "ARTIST", "GENRE",
                                                "YEAR", "TRACK NUM", "LENGTH", "FNAME"}));
    // The frame holds 32 bits, so of 2^32 + 5 only the 5 remains.
    EXPECT_EQ(NJB_Songid_Findframe(songid.get(), "FILE SIZE")->data.u_int32_val, 5u);
    EXPECT_EQ(NJB_Songid_Findframe(songid.get(), "YEAR")->data.u_int16_val, 0);
    EXPECT_STREQ(NJB_Songid_Findframe(songid.get(), "FNAME")->data.strval, "a.mp3");

    track->setFilesize(0);
    track->setFullPath(u""_s);
    songid = device::songidStructFromTrack(*track, false);
    // A size of 0 and an empty path leave their frames out altogether, unlike a year of 0, which
    // was sent as a value above.
    EXPECT_EQ(NJB_Songid_Findframe(songid.get(), "FILE SIZE"), nullptr);
    EXPECT_EQ(NJB_Songid_Findframe(songid.get(), "FNAME"), nullptr);
}

// What a listing makes of libnjb's tag frames, frame kinds and odd values included.
TEST(NjbTags, FramesBecomeTrackFields) {
    struct Case {
        const char* what;
        std::function<void(njb_songid_t*)> frames;
        std::function<bool(const Track&)> check;
    };
    // Each of these helpers returns a function that adds one frame later, once the songid exists.
    // It captures by value, because the parameters are gone by the time it runs.
    const auto text = [](const char* label, const char* value) {
        return [=](njb_songid_t* s) { NJB_Songid_Addframe(s, NJB_Songid_Frame_New_String(label, value)); };
    };
    const auto u16 = [](const char* label, u_int16_t value) {
        return [=](njb_songid_t* s) { NJB_Songid_Addframe(s, NJB_Songid_Frame_New_Uint16(label, value)); };
    };
    const auto u32 = [](const char* label, u_int32_t value) {
        return [=](njb_songid_t* s) { NJB_Songid_Addframe(s, NJB_Songid_Frame_New_Uint32(label, value)); };
    };
    // A number may come as text or in either width, so the reader has to go by the kind of the
    // frame and not by its label alone. Text without digits gives 0, and a missing codec gives
    // type 6, the same as mp3.
    const Case cases[] = {
        {"track number as text", text("TRACK NUM", "07"),
         [](const Track& t) { return t.trackNumber() == 7; }},
        {"track number text without digits", text("TRACK NUM", "x"),
         [](const Track& t) { return t.trackNumber() == 0; }},
        {"32-bit year", u32("YEAR", 1999), [](const Track& t) { return t.year() == 1999; }},
        {"16-bit year", u16("YEAR", 2004), [](const Track& t) { return t.year() == 2004; }},
        {"no year", text("TITLE", "t"), [](const Track& t) { return t.year() == 0 && t.title() == u"t"_s; }},
        {"lower-case codec", text("CODEC", "mp3"), [](const Track& t) { return t.fileType() == 6; }},
        {"WMA codec", text("CODEC", "WMA"), [](const Track& t) { return t.fileType() == 2; }},
        {"WAV codec", text("CODEC", "WAV"), [](const Track& t) { return t.fileType() == 0; }},
        {"no codec", text("TITLE", "t"), [](const Track& t) { return t.fileType() == 6; }},
        {"16-bit file size", u16("FILE SIZE", 40000), [](const Track& t) { return t.filesize() == 40000; }},
        {"32-bit length", u32("LENGTH", 300), [](const Track& t) { return t.length() == 300; }},
        {"UTF-8 artist", text("ARTIST", "Bj\xc3\xb6rk"),
         [](const Track& t) { return t.artist() == u"Bj\u00f6rk"_s; }},
        {"invalid UTF-8 album", text("ALBUM", "a\xff\xfe"),
         [](const Track& t) { return t.album().startsWith(u'a'); }},
        {"repeated label",
         [=](njb_songid_t* s) {
             // The first of two equal labels wins, and the repeat must not disturb the artist
             // between them.
             text("TITLE", "first")(s);
             text("ARTIST", "a")(s);
             text("TITLE", "second")(s);
         },
         [](const Track& t) { return t.title() == u"first"_s && t.artist() == u"a"_s; }},
        {"label that only starts like one", text("TITLES", "x"),
         [](const Track& t) { return t.title().isEmpty(); }},
    };
    for (const Case& c : cases) {
        device::NJBSongid songid(NJB_Songid_New());
        // The library's own track number, trid, has to arrive as the item ID whatever the frames
        // hold.
        songid->trid = 42;
        c.frames(songid.get());
        std::shared_ptr<Track> track = device::trackFromSongid(songid.get(), false);
        EXPECT_TRUE(c.check(*track)) << c.what;
        EXPECT_EQ(track->itemID(), 42u) << c.what;
    }
    // The flag makes the reader take text as Latin-1. The lone byte F6 is an o with diaeresis
    // there but would be invalid as UTF-8.
    device::NJBSongid latin1(NJB_Songid_New());
    NJB_Songid_Addframe(latin1.get(), NJB_Songid_Frame_New_String("TITLE", "Bj\xf6rk"));
    EXPECT_EQ(device::trackFromSongid(latin1.get(), true)->title(), u"Bj\u00f6rk"_s);
}

TEST(MtpDates, YearOfTheDateText) {
    // A year is taken only from a date of eight digits with a possible month, followed by T and a
    // time, which may be short. A bare 1999, month 13 or a date with dashes gives 0. So does the
    // 0000 date that the record above carries for year 0, and an unset year stays unset on the way
    // back.
    const std::pair<const char*, quint32> cases[] = {
        {"19990101T000000.0", 1999},
        {"20041231T2359", 2004},
        {"00000101T000000.0", 0},
        {"1999", 0},
        {"19991301T000000", 0},
        {"1999-01-01", 0},
        {"", 0},
        {"abcd0101T0000", 0},
    };
    for (const auto& [text, year] : cases)
        EXPECT_EQ(device::yearFromDate(text), year) << text;
}

} // namespace
