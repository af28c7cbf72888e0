// The searchable device table over 50,000 generated tracks, shown in an offscreen window, sorted by title:
// - typing one character into the search field (filter, sort, the layout change as the table sees it),
// against a
//   bare loop that applies the same match and std::stable_sort to the same records;
// - showNewArray of the whole list into the shown table, against building the same vector of pointers and
//   sorting it;
// - replacing 10,000 of the shown tracks one by one with re-tagged copies (a new genre), as a run of re-tags
//   does, against swapping the same copies into a plain vector found by pointer.

#include "BenchRatio.h"
#include "model/Track.h"
#include "views/MyTableTab.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// retaggedCopies() uses kTracks / kRetagged as its stride, here 5, so kTracks must be a multiple
// of kRetagged for the copies to be spread over the whole list. The printed result names repeat
// both numbers.
constexpr int kTracks = 50000;
constexpr int kRetagged = 10000;
// Feeds both the key events and filterBaseline(), so the two sides filter by the same text. It
// must stay one character long, because the key code is taken from the first character only.
const QString kTyped = u"o"_s;

// Draws each field from one generator with a fixed seed, so every run of the program measures the
// same list. Adding, removing or reordering a draw changes all the values that follow it.
TrackList makeTracks() {
    const QStringList words =
        u"love heart night day time baby girl boy dream fire rain sun moon star light dark blue red black "
        u"white "
        "gold road home world life soul mind eyes hands summer winter river ocean city street dance song "
        "sing fly "
        "fall run away back down up again forever never always tonight tomorrow yesterday broken wild free "
        "lonely "
        "sweet little big crazy lost found last first one two hello goodbye hold me you we us together alone"_s
            .split(u' ', Qt::SkipEmptyParts);
    const QStringList genres = u"Rock Pop Jazz Blues Soul Funk Metal Punk Folk Country Classical Reggae Ska "
                               "Techno House Ambient Hip-Hop Gospel Latin Disco"_s.split(u' ');
    std::mt19937 random(20240612);
    auto pick = [&](int n) {
        QStringList parts;
        for (int i = 0; i < n; ++i) {
            QString word = words[qsizetype(random() % unsigned(words.size()))];
            // Only the first word gets a capital, as in "Love heart". The word is a copy, so the
            // shared word list keeps its lower case.
            if (i == 0)
                word[0] = word[0].toUpper();
            parts << word;
        }
        return parts.join(u' ');
    };
    QStringList artists;
    for (int i = 0; i < 2000; ++i)
        artists << (random() % 3 == 0 ? u"The "_s : QString()) + pick(1 + int(random() % 2));
    QStringList albums;
    for (int i = 0; i < 4000; ++i)
        albums << pick(1 + int(random() % 3));

    TrackList tracks;
    tracks.reserve(kTracks);
    for (int i = 0; i < kTracks; ++i) {
        auto track = std::make_shared<Track>();
        // About a quarter of the titles are a single word from a short list, so many are equal and
        // the sorts meet plenty of ties.
        track->setTitle(pick(1 + int(random() % 4)));
        track->setArtist(artists[qsizetype(random() % unsigned(artists.size()))]);
        track->setAlbum(albums[qsizetype(random() % unsigned(albums.size()))]);
        track->setGenre(genres[qsizetype(random() % unsigned(genres.size()))]);
        track->setTrackNumber(1 + random() % 15);
        track->setLength(120 + random() % 301);
        // Size grows with length: a length of 200 gives 3,200,000 plus at most 399,999. The
        // product is computed in 64 bits.
        track->setFilesize(quint64{track->length()} * 16000 + random() % 400000);
        track->setFileType(int(random() % 3));
        track->setItemID(quint32(i + 1));
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// The list is built on the first call and kept. The table and the baselines share these same track
// objects, and the replacement benchmark relies on that because it finds tracks by pointer.
const TrackList& generated() {
    static const TrackList tracks = makeTracks();
    return tracks;
}

// The music view's columns.
class BenchTableTab : public MyTableTab {
public:
    // Title must stay the first column, since main() sorts by column 0 and byTitle() mirrors that.
    // Track, Length and Size also pass a getter for the bare number: compared as text, track 10
    // would come before track 2.
    BenchTableTab() {
        using C = MyNSArrayController;
        auto text = [](QString (Track::*get)() const) {
            return [get](const Track& t) { return (t.*get)(); };
        };
        setColumns({
            C::column<Track>(u"Title"_s, u"Title"_s, text(&Track::title), text(&Track::title)),
            C::column<Track>(u"Artist"_s, u"Artist"_s, text(&Track::artist), text(&Track::artist)),
            C::column<Track>(u"Album"_s, u"Album"_s, text(&Track::album), text(&Track::album)),
            C::column<Track>(u"Genre"_s, u"Genre"_s, text(&Track::genre), text(&Track::genre)),
            C::column<Track>(
                u"Track"_s, u"Track"_s, [](const Track& t) { return t.trackNumber(); },
                [](const Track& t) { return quint64{t.trackNumber()}; }),
            C::column<Track>(
                u"Length"_s, u"Length"_s, [](const Track& t) { return t.lengthString(); },
                [](const Track& t) { return quint64{t.length()}; }),
            C::column<Track>(
                u"Size"_s, u"Size"_s, [](const Track& t) { return t.filesizeString(); },
                [](const Track& t) { return t.filesize(); }),
            C::column<Track>(u"Type"_s, u"Type"_s, [](const Track& t) { return t.fileTypeString(); }),
        });
    }
    QString label() const override { return u"Music"_s; }
};

// Ignores case and returns false both ways for equal titles, so std::stable_sort leaves such
// tracks in list order.
bool byTitle(const std::shared_ptr<Track>& a, const std::shared_ptr<Track>& b) {
    return a->title().compare(b->title(), Qt::CaseInsensitive) < 0;
}

// sendEvent delivers each event before it returns, so the events can live on the stack and the
// field has handled both when this function ends. Work that the table has posted for later is left
// to settle().
void typeOneCharacter(QLineEdit* field) {
    QKeyEvent press(QEvent::KeyPress, kTyped.at(0).unicode(), Qt::NoModifier, kTyped);
    QKeyEvent release(QEvent::KeyRelease, kTyped.at(0).unicode(), Qt::NoModifier, kTyped);
    QApplication::sendEvent(field, &press);
    QApplication::sendEvent(field, &release);
}

// Everything the table does in answer: its layout and the painting of the visible rows.
void settle(BenchTableTab& tab) {
    // Posted work runs first, so the repaint below draws the finished layout.
    QApplication::processEvents();
    // repaint() paints at once, whereas update() would only schedule it and let the cost slip out
    // of the measured time.
    tab.njbTable()->viewport()->repaint();
}

// Gives the table a fresh vector of pointers to the generated tracks. Besides being measured
// itself, it restores the original tracks after a replacement round.
void install(BenchTableTab& tab) {
    tab.showNewArray(std::make_shared<TrackList>(generated()));
    settle(tab);
}

// Returns the number of matches, which main() compares with the rows of the table and which keeps
// the loop's result in use.
std::size_t filterBaseline() {
    TrackList matching;
    matching.reserve(generated().size());
    for (const auto& track : generated()) {
        if (track->matchesString(kTyped))
            matching.push_back(track);
    }
    std::stable_sort(matching.begin(), matching.end(), byTitle);
    return matching.size();
}

std::size_t installBaseline() {
    TrackList list(generated());
    std::stable_sort(list.begin(), list.end(), byTitle);
    return list.size();
}

// Every fifth track with another genre, in the list's order.
std::vector<std::pair<std::shared_ptr<Track>, std::shared_ptr<Track>>> retaggedCopies() {
    std::vector<std::pair<std::shared_ptr<Track>, std::shared_ptr<Track>>> copies;
    for (int i = 0; i < kRetagged; ++i) {
        // With a stride of 5 the last index is 9,999 * 5 = 49,995, inside the 50,000 tracks.
        const std::shared_ptr<Track>& old = generated()[std::size_t(i) * (kTracks / kRetagged)];
        // The genre is changed on the copy, so generated() stays as it was and the old pointers
        // remain valid keys for every round.
        auto copy = Track::initWithTrack(*old);
        copy->setGenre(old->genre() + u" Revival"_s);
        copies.emplace_back(old, std::move(copy));
    }
    return copies;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first. A
    // platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Builds the list now, so that no measured section pays for it.
    generated();

    BenchTableTab tab;
    tab.resize(1200, 800);
    tab.show();
    settle(tab);
    // Set before the list is installed, so the rows are in ascending title order from the start,
    // as in the baselines.
    tab.njbTable()->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    install(tab);
    // The subject must do the baseline's work: the same rows, through the real key event.
    typeOneCharacter(tab.njbSearchField());
    // Read before the field is cleared, because clearing brings back the full list.
    const std::size_t typedRows = tab.arrayController()->arrangedObjects().size();
    tab.njbSearchField()->clear();
    // Equal counts alone would not prove any filtering if every track matched, so a count equal to
    // the whole list is refused too.
    if (typedRows != filterBaseline() || typedRows == generated().size()) {
        std::fprintf(stderr, "the search field did not narrow the table as the baseline does\n");
        return 1;
    }

    const double filter = interleavedRatio(
        [] {
            std::size_t rows = 0;
            const double time = seconds([&] { rows = filterBaseline(); });
            // Keeps the compiler from dropping the loop as unused work.
            benchmark::DoNotOptimize(rows);
            return time;
        },
        [&tab] {
            const double time = seconds([&] {
                typeOneCharacter(tab.njbSearchField());
                settle(tab);
            });
            // Clearing the field and laying out the full list again stay outside the timer; each
            // round then starts from an empty field and all the rows.
            tab.njbSearchField()->clear();
            settle(tab);
            return time;
        });

    const double installing = interleavedRatio(
        [] {
            std::size_t rows = 0;
            const double time = seconds([&] { rows = installBaseline(); });
            benchmark::DoNotOptimize(rows);
            return time;
        },
        [&tab] { return seconds([&] { install(tab); }); });

    const auto copies = retaggedCopies();
    const double replacing = interleavedRatio(
        [&copies] {
            // A new list for each round, made outside the timer: the loop overwrites the old
            // pointers, and a second pass over the same list would no longer find them.
            ItemList list(generated().begin(), generated().end());
            // The search starts at the front each time, and the pair at position i sits at index 5
            // * i, so a lookup passes about 25,000 entries on average.
            return seconds([&] {
                for (const auto& [old, copy] : copies)
                    *std::find(list.begin(), list.end(), old) = copy;
            });
        },
        [&tab, &copies] {
            const double time = seconds([&] {
                for (const auto& [old, copy] : copies)
                    tab.arrayController()->replaceObject(old, copy);
                // One layout and one painting for the whole run of replacements, inside the timer.
                settle(tab);
            });
            // Puts the original tracks back, untimed, so the next round can find every old pointer
            // again.
            install(tab);
            return time;
        });

    printBenchRatio("table_filter_50000", filter, BenchRatio::Goal::AtMost, 1.5);
    printBenchRatio("table_install_50000", installing, BenchRatio::Goal::AtMost, 2.0);
    printBenchRatio("table_replace_10000", replacing, BenchRatio::Goal::AtMost, 5.0);
    return 0;
}
