// Loading an iTunes library of 100,000 entries (about 160 MB, laid out as iTunes writes it) against a bare
// libplist parse of the same file: wall time and peak resident memory, each side measured in a fresh child
// process; and the memory the load keeps once it has returned, against what the table's tracks hold.

#include "BenchRatio.h"
#include "model/Track.h"
#include "tools/ITunesLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <plist/plist.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Both sides check their track count against this number, so the writer and the checks move
// together. The ratio names printed in main carry 100000 as plain text and have to be changed by
// hand along with it.
constexpr int kEntries = 100000;
// Entries point at the audio files by i % kAudioFiles, so 500 entries share each file: entry 0,
// entry 200 and entry 400 all name Track 0.
constexpr int kAudioFiles = 200;

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const char* field) {
    // The kernel prints lines such as "VmRSS:   1234 kB". The colon in the prefix keeps a field
    // from matching a longer name that begins alike, std::stod skips the blanks and stops at the
    // unit, and the factor 1024 turns 1234 into 1263616 bytes.
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) * 1024.0;
    // Reached when the file cannot be opened or has no such field; a difference of two such
    // readings is then 0 as well.
    return 0;
}

// Lays out the folder the load is given: real small audio files for the locations to name, and the
// library file at the path that ITunesLibrary itself answers, so that writer and reader agree on
// it. The folder has to exist before the files are opened, as opening a file for writing makes no
// folders.
void writeLibrary(const QString& folder) {
    QDir().mkpath(folder + u"/Music"_s);
    for (int i = 0; i < kAudioFiles; ++i) {
        QFile audio(u"%1/Music/Track %2.mp3"_s.arg(folder).arg(i));
        audio.open(QIODevice::WriteOnly);
        audio.write(QByteArray(4096, 'a'));
    }
    QFile file(ITunesLibrary::libraryFilePath(folder));
    file.open(QIODevice::WriteOnly);
    // The slash is exempt from the encoding so that the path keeps its separators. The blank of
    // "Track 7.mp3" is written as %20 by hand, so the location of entry 7 ends in Track%207.mp3
    // and decodes to the name created above.
    const QByteArray musicURL = "file://localhost" + QUrl::toPercentEncoding(folder, "/") + "/Music/Track%20";
    file.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD "
        "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n"
        "<dict>\n\t<key>Major Version</key><integer>1</integer>\n\t<key>Minor Version</key>"
        "<integer>1</integer>\n\t<key>Application Version</key><string>9.2.1</string>\n"
        "\t<key>Library Persistent ID</key><string>4F3A2B1C0D9E8F70</string>\n"
        "\t<key>Tracks</key>\n\t<dict>\n");
    QByteArray chunk;
    for (int i = 0; i < kEntries; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Integer division puts twelve entries in a row on one album: 0 to 11 on album 0, 12 to 23
        // on album 1.
        const QByteArray album = "Album Number " + QByteArray::number(i / 12);
        // The fields vary by simple arithmetic on i, so every run writes the same values apart
        // from the folder. Entry 25 gets album 2, track 25 % 12 + 1 = 2, size 3000025, total time
        // 180025, year 1985, play count 25, rating 0 and persistent ID 1000000000000019, which is
        // hexadecimal 19 for 25. Ampersands in the texts have to stay escaped, or the XML does not
        // parse.
        chunk += "\t\t<key>" + n +
                 "</key>\n\t\t<dict>\n"
                 "\t\t\t<key>Track ID</key><integer>" +
                 n +
                 "</integer>\n"
                 "\t\t\t<key>Name</key><string>A Song Title With Some Words " +
                 n +
                 "</string>\n"
                 "\t\t\t<key>Artist</key><string>The Artist Of Album " +
                 QByteArray::number(i / 12) +
                 "</string>\n"
                 "\t\t\t<key>Album Artist</key><string>The Artist Of Album " +
                 QByteArray::number(i / 12) +
                 "</string>\n"
                 "\t\t\t<key>Composer</key><string>Somebody &amp; Somebody Else</string>\n"
                 "\t\t\t<key>Album</key><string>" +
                 album +
                 "</string>\n"
                 "\t\t\t<key>Genre</key><string>Alternative &amp; Punk</string>\n"
                 "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n"
                 "\t\t\t<key>Size</key><integer>" +
                 QByteArray::number(3000000 + i) +
                 "</integer>\n"
                 "\t\t\t<key>Total Time</key><integer>" +
                 QByteArray::number(180000 + i % 120000) +
                 "</integer>\n"
                 "\t\t\t<key>Disc Number</key><integer>1</integer>\n"
                 "\t\t\t<key>Disc Count</key><integer>1</integer>\n"
                 "\t\t\t<key>Track Number</key><integer>" +
                 QByteArray::number(i % 12 + 1) +
                 "</integer>\n"
                 "\t\t\t<key>Track Count</key><integer>12</integer>\n"
                 "\t\t\t<key>Year</key><integer>" +
                 QByteArray::number(1960 + i % 60) +
                 "</integer>\n"
                 "\t\t\t<key>Date Modified</key><date>2008-03-14T19:22:51Z</date>\n"
                 "\t\t\t<key>Date Added</key><date>2008-03-14T19:25:02Z</date>\n"
                 "\t\t\t<key>Bit Rate</key><integer>192</integer>\n"
                 "\t\t\t<key>Sample Rate</key><integer>44100</integer>\n"
                 "\t\t\t<key>Play Count</key><integer>" +
                 QByteArray::number(i % 40) +
                 "</integer>\n"
                 "\t\t\t<key>Play Date</key><integer>3288365102</integer>\n"
                 "\t\t\t<key>Play Date UTC</key><date>2008-03-15T20:05:02Z</date>\n"
                 "\t\t\t<key>Rating</key><integer>" +
                 QByteArray::number(i % 5 * 20) +
                 "</integer>\n"
                 "\t\t\t<key>Artwork Count</key><integer>1</integer>\n"
                 "\t\t\t<key>Sort Album</key><string>" +
                 album +
                 "</string>\n"
                 "\t\t\t<key>Sort Artist</key><string>Artist Of Album, The</string>\n"
                 "\t\t\t<key>Sort Name</key><string>Song Title With Some Words " +
                 n +
                 "</string>\n"
                 "\t\t\t<key>Persistent ID</key><string>" +
                 QByteArray::number(0x1000000000000000ull + i, 16).toUpper() +
                 "</string>\n"
                 "\t\t\t<key>Track Type</key><string>File</string>\n"
                 "\t\t\t<key>File Type</key><integer>1297106739</integer>\n"
                 "\t\t\t<key>Location</key><string>" +
                 musicURL + QByteArray::number(i % kAudioFiles) +
                 ".mp3</string>\n"
                 "\t\t\t<key>File Folder Count</key><integer>4</integer>\n"
                 "\t\t\t<key>Library Folder Count</key><integer>1</integer>\n"
                 "\t\t</dict>\n";
        // Flushing after about 1 MiB keeps the whole text from piling up in this process, whose
        // memory the measuring children inherit through fork.
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    // The last piece is below the flush limit and would be lost without this write; the closing
    // tags must come after it. The file is flushed and closed when it goes out of scope on return.
    file.write(chunk);
    file.write("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t</array>\n</dict>\n</plist>\n");
}

// This travels through a pipe as raw bytes, so it must stay trivially copyable: no strings,
// containers or pointers. main also fills it by position, which ties it to the order of the
// members.
struct Figures {
    double seconds = 0;
    double peakBytes = 0;  // above the resident memory at the start
    double keptBytes = 0;  // resident after the load, above the start
    double tableBytes = 0; // what a deep copy of the table's tracks adds
};

// Runs work in a fresh child and answers its figures, so that neither side's peak hides the other's.
Figures inChild(const std::function<Figures()>& work) {
    // channel[0] is the reading end and channel[1] the writing end; the child sends a single
    // Figures from one to the other.
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    // The child starts with a copy of the parent's memory, so what work has captured by reference
    // is still valid there. Whatever it allocates ends with it and leaves the next measurement
    // alone.
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const Figures figures = work();
        const ssize_t written = write(channel[1], &figures, sizeof figures);
        // _exit leaves without flushing stdio. The child has inherited the parent's output buffer,
        // and a normal exit could print the "library file" line a second time when stdout is not a
        // terminal.
        _exit(written == sizeof figures ? 0 : 1);
    }
    // The parent has to give up its writing end before it reads. Otherwise a child that died
    // without an answer would leave the read waiting forever instead of reporting end of file.
    close(channel[1]);
    Figures figures;
    // This blocks until the child has finished its work and written, so the children never run
    // side by side. One read is enough, as the few doubles are far smaller than a pipe's buffer
    // and are written in one call.
    const ssize_t got = read(channel[0], &figures, sizeof figures);
    close(channel[0]);
    int status = 0;
    // Collects the child so that it does not remain as a zombie, and gives the exit status that is
    // checked next.
    waitpid(child, &status, 0);
    if (got != sizeof figures || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "a measuring child failed\n");
    return figures;
}

// The baseline reads the file into memory, parses it and frees the tree. The inner block ends
// before the clock is read, so the time includes giving back both the tree and the file's bytes.
Figures bareParse(const QString& folder) {
    const double start = statusBytes("VmRSS");
    const auto begin = std::chrono::steady_clock::now();
    {
        QFile file(ITunesLibrary::libraryFilePath(folder));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        plist_t root = nullptr;
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
        // Counting the entries shows that the whole Tracks dictionary was parsed, not merely that
        // a root came back. The item found here belongs to root, so only root is freed.
        if (!root || plist_dict_get_size(plist_dict_get_item(root, "Tracks")) != kEntries)
            std::fprintf(stderr, "the baseline did not parse the library\n");
        plist_free(root);
    }
    Figures figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // VmHWM is the highest resident size reached, so it still shows the peak although everything
    // was released above.
    figures.peakBytes = statusBytes("VmHWM") - start;
    return figures;
}

// The library is a local that lives to the end of the function, so its memory is still held when
// the kept figure is taken. Its destruction is not part of the time.
Figures load(const QString& folder) {
    const double start = statusBytes("VmRSS");
    const auto begin = std::chrono::steady_clock::now();
    const ITunesLibrary library = ITunesLibrary::load(folder);
    Figures figures;
    // The clock is read before the /proc figures, so that reading those does not count as loading.
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    figures.peakBytes = statusBytes("VmHWM") - start;
    // This has to be read before the copies below are made, or they would count as memory the load
    // keeps.
    figures.keptBytes = statusBytes("VmRSS") - start;
    if (library.tracks().size() != std::size_t(kEntries))
        std::fprintf(stderr, "the load listed %zu tracks\n", library.tracks().size());
    // What the table holds, measured as what the same tracks cost once more with texts of their own.
    const double before = statusBytes("VmRSS");
    // A plain QString copy shares its buffer and would add next to nothing. Building from pointer
    // and length allocates new text, which is the cost to be measured.
    const auto deep = [](const QString& text) { return QString(text.constData(), text.size()); };
    TrackList copies;
    // Reserving avoids regrowth, whose discarded smaller buffers could stay resident and inflate
    // the figure.
    copies.reserve(library.tracks().size());
    for (const auto& track : library.tracks()) {
        auto copy = std::make_shared<Track>();
        copy->setFullPath(deep(track->fullPath()));
        copy->setTitle(deep(track->title()));
        copy->setAlbum(deep(track->album()));
        copy->setArtist(deep(track->artist()));
        copy->setGenre(deep(track->genre()));
        copy->setItcFilePath(deep(track->itcFilePath()));
        copy->setLength(track->length());
        copy->setDateAdded(track->dateAdded());
        copies.push_back(std::move(copy));
    }
    // The copies and the library are both still alive here, so the rise since before is what the
    // second set of tracks added.
    figures.tableBytes = statusBytes("VmRSS") - before;
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The library is written once, before the first fork, so every child of both sides reads the
    // same file.
    writeLibrary(folder);
#ifdef __GLIBC__
    // Hands freed heap back to the system before the children are forked. Pages left over from
    // writing would be counted in a child's starting size, and reusing them would not raise its
    // resident memory, so the load would look smaller than it is.
    malloc_trim(0);
#endif
    std::printf("library file: %.0f MB\n",
                double(QFileInfo(ITunesLibrary::libraryFilePath(folder)).size()) / 1e6);

    // Rounds alternate the sides; each side's best time counts, and the memory of its first round.
    Figures baseline, subject;
    // A start far above any real time, so that the first std::min takes the first measured value.
    baseline.seconds = subject.seconds = 1e9;
    for (int round = 0; round < 3; ++round) {
        const Figures b = inChild([&] { return bareParse(folder); });
        const Figures s = inChild([&] { return load(folder); });
        if (round == 0) {
            baseline.peakBytes = b.peakBytes;
            // The fields are filled by position in the order they are declared. The seconds are
            // passed through unchanged, since the best time is settled below for every round.
            subject = Figures{subject.seconds, s.peakBytes, s.keptBytes, s.tableBytes};
        }
        baseline.seconds = std::min(baseline.seconds, b.seconds);
        subject.seconds = std::min(subject.seconds, s.seconds);
    }
    std::printf("bare libplist parse: %.2f s, peak +%.0f MB\n", baseline.seconds, baseline.peakBytes / 1e6);
    std::printf("ITunesLibrary::load: %.2f s, peak +%.0f MB, kept +%.0f MB; the table's tracks: %.0f MB\n",
                subject.seconds, subject.peakBytes / 1e6, subject.keptBytes / 1e6, subject.tableBytes / 1e6);
    // The ratios are load over baseline, so smaller is better: 2.6 s against 2.0 s would be
    // exactly 1.3.
    printBenchRatio("itunes_load_100000", subject.seconds / baseline.seconds, BenchRatio::Goal::AtMost, 1.3);
    printBenchRatio("itunes_load_100000_peak_memory", subject.peakBytes / baseline.peakBytes,
                    BenchRatio::Goal::AtMost, 1.5);
    // The lower bound of one byte keeps the division defined when the table figure comes out as
    // zero.
    printBenchRatio("itunes_load_100000_kept_memory", subject.keptBytes / std::max(1.0, subject.tableBytes),
                    BenchRatio::Goal::AtMost, 2.0);
    return 0;
}
