// Reading tags of 1,000 local files: ID3Tagger against one plain TagLib open of each MP3 file, and WMATagger
// against TagLib's own ASF reader on the same WMA files.

#include "BenchRatio.h"
#include "TagFixtures.h"
#include "tags/ID3Tagger.h"
#include "tags/WMATagger.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <asffile.h>
#include <chrono>
#include <cstdio>
#include <fileref.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace TagFixtures;

namespace {

constexpr int kFiles = 1000;

struct Corpus {
    // Owns the files behind both path lists and deletes them when the corpus is destroyed at exit.
    QTemporaryDir dir;
    std::vector<QString> mp3;
    std::vector<QString> wma;
};

Corpus& corpus() {
    // Created empty on first use. makeCorpus() has to fill it before a benchmark runs, since the
    // readers would otherwise loop over nothing.
    static Corpus c;
    return c;
}

TagLib::String tl(const QString& text) {
    // The encoding is named because TagLib takes a plain std::string as Latin-1, which would
    // garble the dash and the umlaut in the MP3 titles.
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

void makeCorpus() {
    Corpus& c = corpus();
    // The same audio frames go into all the MP3 files, so these differ in their tags alone.
    const QByteArray frames = mp3Frames(40);
    for (int i = 0; i < kFiles; ++i) {
        const QString mp3 = c.dir.filePath(u"track%1.mp3"_s.arg(i));
        writeFile(mp3, frames);
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        // True asks TagLib to create the tag. The file holds nothing but frames at this point, and
        // without it the answer could be null.
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle(tl(u"Title number %1 — ü"_s.arg(i)));
        tag->setArtist(tl(u"Artist %1"_s.arg(i % 97)));
        tag->setAlbum(tl(u"Album %1"_s.arg(i % 31)));
        tag->setGenre(tl(u"Rock"_s));
        // Track numbers run from 1 to 15: file 14 gets 15 and file 15 gets 1 again. Zero is
        // avoided because TagLib reads it as no track number.
        tag->setTrack(static_cast<unsigned>(i % 15 + 1));
        tag->setYear(static_cast<unsigned>(1960 + i % 60));
        // Saves the ID3v2 tag alone, so the readers do not meet an ID3v1 or APE tag in these
        // files.
        file.save(TagLib::MPEG::File::ID3v2);
        c.mp3.push_back(mp3);

        using namespace TagFixtures::Asf;
        const QString wma = c.dir.filePath(u"track%1.wma"_s.arg(i));
        // The WMA file is put together object by object: title and artist go into the content
        // description, the remaining fields into the extended one, and 16 KiB of data follow the
        // header.
        writeFile(
            wma,
            header({fileProperties(2'345'678'900ull), streamProperties(),
                    contentDescription(utf16(u"Title number %1"_s.arg(i)), utf16(u"Artist"_s)),
                    extendedContentDescription(
                        {text(u"WM/AlbumTitle"_s, u"Album %1"_s.arg(i % 31)), text(u"WM/Genre"_s, u"Jazz"_s),
                         text(u"WM/Year"_s, u"2004"_s), number(u"WM/TrackNumber"_s, 5),
                         text(u"WM/AlbumArtist"_s, u"Band %1"_s.arg(i % 97)),
                         text(u"WM/Publisher"_s, u"Label"_s), text(u"WM/Composer"_s, u"Someone"_s)})}) +
                dataObject(16 * 1024));
        c.wma.push_back(wma);
    }
}

void tagLibFileRefMP3() {
    for (const QString& path : corpus().mp3) {
        // Audio properties are read as well as tags, so the baseline covers more than the tag
        // block. Using the tag pointer keeps the compiler from dropping the work.
        TagLib::FileRef ref(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
        benchmark::DoNotOptimize(ref.tag());
    }
}

void id3TaggerReadTrack() {
    for (const QString& path : corpus().mp3) {
        std::shared_ptr<Track> track = ID3Tagger(path).readTrack();
        benchmark::DoNotOptimize(track);
    }
}

void tagLibASFFile() {
    for (const QString& path : corpus().wma) {
        TagLib::ASF::File file(QFile::encodeName(path).constData(), true, TagLib::AudioProperties::Average);
        benchmark::DoNotOptimize(file.tag());
    }
}

void wmaTaggerReadTrack() {
    for (const QString& path : corpus().wma) {
        std::shared_ptr<Track> track = WMATagger::readTrack(path);
        benchmark::DoNotOptimize(track);
    }
}

void BM_TagLibFileRefMP3(benchmark::State& state) {
    for (auto _ : state)
        tagLibFileRefMP3();
}
BENCHMARK(BM_TagLibFileRefMP3)->Unit(benchmark::kMillisecond);

void BM_ID3TaggerReadTrack(benchmark::State& state) {
    for (auto _ : state)
        id3TaggerReadTrack();
}
BENCHMARK(BM_ID3TaggerReadTrack)->Unit(benchmark::kMillisecond);

void BM_TagLibASFFile(benchmark::State& state) {
    for (auto _ : state)
        tagLibASFFile();
}
BENCHMARK(BM_TagLibASFFile)->Unit(benchmark::kMillisecond);

void BM_WMATaggerReadTrack(benchmark::State& state) {
    for (auto _ : state)
        wmaTaggerReadTrack();
}
BENCHMARK(BM_WMATaggerReadTrack)->Unit(benchmark::kMillisecond);

// The machine is shared, so the ratio is taken from rounds that alternate baseline and subject, each side's
// best round counting: load from elsewhere only ever makes a round slower.
double interleavedRatio(void (*baseline)(), void (*subject)()) {
    // Larger than any real round, so the first round of each side replaces it.
    double bestBaseline = 1e300;
    double bestSubject = 1e300;
    for (int round = 0; round < 15; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Round 0 runs the baseline and then the subject, round 1 the other way round, so
            // neither side keeps the advantage of running second.
            const bool baselineNow = (round + side) % 2 == 0;
            const auto start = std::chrono::steady_clock::now();
            (baselineNow ? baseline : subject)();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            double& best = baselineNow ? bestBaseline : bestSubject;
            best = std::min(best, seconds);
        }
    }
    return bestSubject / bestBaseline;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come first: the check below takes the first WMA path, and the benchmarks loop over
    // the lists.
    makeCorpus();
    // Both readers must see the same tags, or the comparison says nothing.
    const std::shared_ptr<Track> wma = WMATagger::readTrack(corpus().wma.front());
    TagLib::ASF::File asf(QFile::encodeName(corpus().wma.front()).constData());
    // A null track, a file TagLib rejects or differing titles end the run with exit code 1 before
    // anything is measured.
    if (!wma || !asf.isValid() || wma->title() != QString::fromStdWString(asf.tag()->title().toWString())) {
        std::fprintf(stderr, "the WMA corpus is not read alike by both readers\n");
        return 1;
    }
    // The Google Benchmark table for the record; the ratio lines come from the interleaved rounds.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printBenchRatio("id3tagger_readtrack_vs_fileref", interleavedRatio(tagLibFileRefMP3, id3TaggerReadTrack),
                    BenchRatio::Goal::AtMost, 1.15);
    // interleavedRatio() answers subject time over baseline time, so it is inverted to give a
    // speed-up: 0.4 becomes 2.5, which meets the goal of at least 2.0.
    printBenchRatio("wmatagger_speedup_vs_taglib_asf",
                    1.0 / interleavedRatio(tagLibASFFile, wmaTaggerReadTrack), BenchRatio::Goal::AtLeast,
                    2.0);
    return 0;
}
