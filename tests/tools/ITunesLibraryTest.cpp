/*
 * Exercises the loading of an iTunes library folder against real files in a temporary folder. Most
 * tests fill an in-memory property list through the fixture's builder, write it out as XML beside
 * small dummy audio and artwork files, load the folder, and compare the tracks and the captured
 * log lines with what was put in. Tests that need shapes the builder can't express edit the XML
 * text before writing it. A separate parameterised suite puts something unreadable at the
 * library's path and expects a load that reports failure. Whatever goes into the builder must be
 * there before the XML is made, since the loader sees only the file.
 */
#include "tools/ITunesLibrary.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Ties the artwork to the library: the builder writes it as the library's persistent ID, and the
// artwork tests use it both as a folder name and as the prefix of the .itc file names.
constexpr const char* kLibraryID = "4F3A2B1C0D9E8F70";

// Builds a library file the way iTunes lays it out: a top-level dictionary with the library's persistent ID
// and a "Tracks" dictionary keyed by track ID.
class LibraryBuilder {
public:
    // plist_dict_set_item hands the value over to the dictionary, so m_tracks belongs to m_root
    // from here on, and filling it later still changes the tree that xml() writes.
    LibraryBuilder() : m_root(plist_new_dict()), m_tracks(plist_new_dict()) {
        plist_dict_set_item(m_root, "Major Version", plist_new_uint(1));
        plist_dict_set_item(m_root, "Minor Version", plist_new_uint(1));
        plist_dict_set_item(m_root, "Application Version", plist_new_string("9.2.1"));
        plist_dict_set_item(m_root, "Library Persistent ID", plist_new_string(kLibraryID));
        plist_dict_set_item(m_root, "Tracks", m_tracks);
        plist_dict_set_item(m_root, "Playlists", plist_new_array());
    }
    // Freeing the root frees the whole tree, tracks included, so m_tracks must not be freed as
    // well. The copy operations are deleted because two builders would free the same root.
    ~LibraryBuilder() { plist_free(m_root); }
    LibraryBuilder(const LibraryBuilder&) = delete;
    LibraryBuilder& operator=(const LibraryBuilder&) = delete;

    // The builder keeps ownership; callers may change entries but must not free the node.
    plist_t root() const { return m_root; }

    // A track entry with the given ID; the caller fills it.
    plist_t addTrack(uint64_t id) {
        // The returned node is owned by the tree and stays usable as long as the builder lives and
        // the entry isn't replaced. The ID is stored twice, as the dictionary key in decimal and
        // as the "Track ID" number. Reusing an ID replaces the earlier entry.
        plist_t track = plist_new_dict();
        plist_dict_set_item(track, "Track ID", plist_new_uint(id));
        plist_dict_set_item(m_tracks, QByteArray::number(static_cast<qulonglong>(id)).constData(), track);
        return track;
    }

    // Makes a snapshot of the current tree. QByteArray copies the text, so the buffer allocated by
    // libplist can be freed before returning. Later changes to the tree need another call.
    QByteArray xml() const {
        char* text = nullptr;
        uint32_t length = 0;
        plist_to_xml(m_root, &text, &length);
        QByteArray bytes(text, static_cast<qsizetype>(length));
        std::free(text);
        return bytes;
    }

private:
    plist_t m_root;
    // Borrowed pointer into m_root's tree, kept to spare addTrack() a lookup. It is no longer
    // valid once a test replaces the "Tracks" item of the root.
    plist_t m_tracks;
};

// Goes through UTF-8, the encoding libplist expects for strings. Setting a key that already exists
// replaces its value.
void setText(plist_t dict, const char* key, const QString& value) {
    plist_dict_set_item(dict, key, plist_new_string(value.toUtf8().constData()));
}

void setInteger(plist_t dict, const char* key, uint64_t value) {
    plist_dict_set_item(dict, key, plist_new_uint(value));
}

// Gives each test its own folder, builder and log capture, so files and log counts of one test
// don't reach another.
class ITunesLibraryTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.path(); }

    // Creates the parent folders first, because QFile doesn't create them. An existing file is
    // truncated, which lets a test write the library again. The bytes are on disk once the
    // function returns, as the QFile closes when it goes out of scope.
    QString writeFile(const QString& relative, const QByteArray& bytes) {
        const QString path = QDir(folder()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A file URL in the library's own form, with the host and escaped characters.
    static QString location(const QString& path) {
        return u"file://localhost"_s + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
    }

    // A track whose audio file exists.
    plist_t addExistingTrack(uint64_t id, const QString& name, const QString& album) {
        // The name serves as both title and file name, so two tracks of a test need different
        // names to have files of their own. The content is a hundred filler bytes; these tests
        // rely only on the file's presence and name.
        const QString path = writeFile(u"Music/%1.mp3"_s.arg(name), QByteArray(100, 'a'));
        plist_t track = m_builder.addTrack(id);
        setText(track, "Location", location(path));
        setText(track, "Name", name);
        setText(track, "Album", album);
        return track;
    }

    // Builds the path "Album Artwork/<kind>/<library ID>/<relative>". The caller gives the full
    // file name in `relative`, including the library ID prefix, so that it can also form wrong
    // names.
    QString artworkFile(const QString& kind, const QString& relative) {
        return writeFile(u"Album Artwork/%1/%2/%3"_s.arg(kind, QLatin1StringView(kLibraryID), relative),
                         QByteArray(600, 'i'));
    }

    // Writes the builder's present state and loads it. Tests that edit the XML text call
    // ITunesLibrary::load() themselves, because this method would overwrite their file.
    ITunesLibrary load() {
        writeFile(u"iTunes Music Library.xml"_s, m_builder.xml());
        return ITunesLibrary::load(folder());
    }

    // Returns the first track with that title. When there is none, it records a failure and
    // returns an empty Track instead of null, so the caller's following checks fail rather than
    // dereference a null pointer.
    std::shared_ptr<Track> trackNamed(const ITunesLibrary& library, const QString& title) {
        for (const auto& track : library.tracks())
            if (track->title() == title)
                return track;
        ADD_FAILURE() << "no track " << title.toStdString();
        return std::make_shared<Track>();
    }

    // Removes the folder and its files when the fixture is destroyed.
    QTemporaryDir m_dir;
    LibraryBuilder m_builder;
    Log::Capture m_log;
};

TEST_F(ITunesLibraryTest, FillsTrackFieldsFromTheLibraryAndTheFileSystem) {
    // The size is checked against 4321 further down, and the space in the name makes the location
    // need escaping.
    const QString path = writeFile(u"Music/My Song.mp3"_s, QByteArray(4321, 'x'));
    plist_t track = m_builder.addTrack(1042);
    setText(track, "Location", location(path));
    setText(track, "Name", u"Señor Título"_s);
    setText(track, "Album", u"Album"_s);
    setText(track, "Artist", u"Artist"_s);
    setText(track, "Genre", u"Rock"_s);
    // Milliseconds: 215999 / 1000 is 215 whole seconds with 999 left over, so the expected length
    // of 215 shows that the value is cut, not rounded.
    setInteger(track, "Total Time", 215999);
    setInteger(track, "Track Number", 7);
    setInteger(track, "Rating", 80);
    // 2005-06-07 08:09:10 UTC, in seconds since 2001.
    plist_dict_set_item(track, "Date Added", plist_new_date(1118131750 - 978307200, 0));

    // A symbolic link counts with the size of the file it names.
    const QString target = writeFile(u"elsewhere/target.m4a"_s, QByteArray(777, 'y'));
    const QString link = QDir(folder()).filePath(u"Music/Linked.m4a"_s);
    ASSERT_TRUE(QFile::link(target, link));
    plist_t linked = m_builder.addTrack(1043);
    setText(linked, "Location", u"file://"_s + QString::fromLatin1(QUrl::toPercentEncoding(link, "/")));
    setText(linked, "Name", u"Linked"_s);

    const ITunesLibrary library = load();
    ASSERT_TRUE(library.loaded());
    ASSERT_EQ(library.tracks().size(), 2u);

    const auto song = trackNamed(library, u"Señor Título"_s);
    EXPECT_EQ(song->fullPath(), path);
    EXPECT_TRUE(song->fullPath().endsWith(u"/Music/My Song.mp3"_s));
    EXPECT_EQ(song->fileType(), MyItem::FileTypeMP3);
    EXPECT_EQ(song->album(), u"Album"_s);
    EXPECT_EQ(song->artist(), u"Artist"_s);
    EXPECT_EQ(song->genre(), u"Rock"_s);
    EXPECT_EQ(song->length(), 215u);
    // No "Year" was written for this track, so the value stays zero.
    EXPECT_EQ(song->year(), 0u);
    EXPECT_EQ(song->trackNumber(), 7u);
    EXPECT_EQ(song->filesize(), 4321u);
    EXPECT_EQ(song->rating(), 80);
    EXPECT_EQ(song->dateAdded(), QDateTime(QDate(2005, 6, 7), QTime(8, 9, 10), Qt::UTC));
    EXPECT_EQ(song->itemID(), 0u);
    EXPECT_TRUE(song->itcFilePath().isEmpty());

    const auto other = trackNamed(library, u"Linked"_s);
    EXPECT_EQ(other->filesize(), 777u);
    EXPECT_EQ(other->fileType(), MyItem::FileTypeMP4);
    // Missing keys: empty texts, zero numbers, no date.
    EXPECT_TRUE(other->album().isEmpty() && !other->album().isNull());
    EXPECT_EQ(other->length(), 0u);
    EXPECT_EQ(other->rating(), 0);
    EXPECT_FALSE(other->dateAdded().isValid());
    // A library without faults loads silently, even when optional keys and artwork are missing.
    EXPECT_TRUE(m_log.lines().empty());
}

TEST(ITunesLibraryLocation, DecodesFileUrls) {
    EXPECT_EQ(ITunesLibrary::pathFromLocation(u"file://localhost/Users/u/Music/My%20Song.mp3"_s),
              u"/Users/u/Music/My Song.mp3"_s);
    // Several escapes at once: %26 gives "&", the two bytes %C3%A9 give one "é", and %25 gives a
    // plain "%" that isn't decoded a second time.
    EXPECT_EQ(ITunesLibrary::pathFromLocation(u"file:///home/u/A%26B/%C3%A9t%C3%A9%20%25.mp3"_s),
              u"/home/u/A&B/été %.mp3"_s);
    // Anything other than a file URL, including a relative path and an empty text, gives an empty
    // path. The loader can then treat such entries like those without a location.
    EXPECT_EQ(ITunesLibrary::pathFromLocation(u"http://radio.example/stream"_s), QString());
    EXPECT_EQ(ITunesLibrary::pathFromLocation(u"Music/x.mp3"_s), QString());
    EXPECT_EQ(ITunesLibrary::pathFromLocation(u""_s), QString());
}

TEST_F(ITunesLibraryTest, SkipsEntriesWithoutLocationOrFileAndLoadsTheRest) {
    addExistingTrack(1, u"Kept"_s, u"A"_s);
    plist_t gone = m_builder.addTrack(2);
    const QString missing = QDir(folder()).filePath(u"Music/Gone Away.mp3"_s);
    setText(gone, "Location", location(missing));
    plist_t noLocation = m_builder.addTrack(3);
    setText(noLocation, "Name", u"Nowhere"_s);
    // A folder is no track file.
    plist_t folderEntry = m_builder.addTrack(4);
    // The folder carries an .mp3 name so that its being a folder, not its extension, is what
    // excludes it.
    QDir().mkpath(QDir(folder()).filePath(u"Music/Folder.mp3"_s));
    setText(folderEntry, "Location", location(QDir(folder()).filePath(u"Music/Folder.mp3"_s)));

    const ITunesLibrary library = load();
    ASSERT_TRUE(library.loaded());
    ASSERT_EQ(library.tracks().size(), 1u);
    EXPECT_EQ(library.tracks()[0]->title(), u"Kept"_s);
    // The log names the decoded path and the track ID, which is what a user needs to find the
    // entry.
    EXPECT_TRUE(m_log.contains(u"iTunes track with path '%1' and ID '2' no longer exists"_s.arg(missing)));
    EXPECT_TRUE(m_log.contains(u"location nil when reading in iTunes library! Ignoring entry"_s));
    EXPECT_TRUE(
        m_log.containsPrefix(u"iTunes track with path '%1/Music/Folder.mp3' and ID '4'"_s.arg(folder())));
}

TEST_F(ITunesLibraryTest, ArtworkIndexPrefersLaterFoldersAndLogsForeignFiles) {
    // Shares the key AAAA with the file in "Cache" below, so the index has to choose between them.
    // The key is the part of the name between "<library ID>-" and ".itc", whatever subfolders the
    // file lies in.
    const QString local = artworkFile(u"Local"_s, u"01/02/%1-AAAA.itc"_s.arg(QLatin1StringView(kLibraryID)));
    const QString downloaded =
        artworkFile(u"Downloaded"_s, u"%1-BBBB.itc"_s.arg(QLatin1StringView(kLibraryID)));
    const QString cache = artworkFile(u"Cache"_s, u"07/08/%1-AAAA.itc"_s.arg(QLatin1StringView(kLibraryID)));
    // Two names that don't fit the pattern: one with another library's ID and one with no key
    // after the ID. Both must be logged and left out. The text file after them is ignored without
    // a log line.
    artworkFile(u"Cache"_s, u"00/FFFFFFFFFFFFFFFF-CCCC.itc"_s);
    artworkFile(u"Cache"_s, u"%1.itc"_s.arg(QLatin1StringView(kLibraryID)));
    artworkFile(u"Cache"_s, u"00/notes.txt"_s);

    const auto index = ITunesLibrary::artworkIndex(folder(), QString::fromLatin1(kLibraryID));
    ASSERT_EQ(index.size(), 2u);
    // AAAA exists in "Local" and in "Cache", and the "Cache" file wins. Comparing canonical paths
    // keeps symbolic links in the temporary folder's path from mattering.
    EXPECT_EQ(QFileInfo(index.at(u"AAAA"_s)).canonicalFilePath(), QFileInfo(cache).canonicalFilePath());
    EXPECT_EQ(QFileInfo(index.at(u"BBBB"_s)).canonicalFilePath(), QFileInfo(downloaded).canonicalFilePath());
    // Checks the exact text too: the index keeps the folder as it was passed in, which the
    // canonical comparison above can't show.
    EXPECT_EQ(index.at(u"BBBB"_s),
              u"%1/Album Artwork/Downloaded/%2/%2-BBBB.itc"_s.arg(folder(), QLatin1StringView(kLibraryID)));
    EXPECT_NE(local, cache);
    EXPECT_TRUE(m_log.contains(u"Invalid filename for iTunes albumart: 00/FFFFFFFFFFFFFFFF-CCCC.itc"_s));
    EXPECT_TRUE(
        m_log.contains(u"Invalid filename for iTunes albumart: %1.itc"_s.arg(QLatin1StringView(kLibraryID))));
    // Exactly the two names above are reported, so notes.txt and the replaced "Local" file left no
    // line.
    EXPECT_EQ(m_log.lines().size(), 2u);
}

TEST_F(ITunesLibraryTest, TracksOfAnAlbumShareTheArtOfOneOfThem) {
    const QString art = artworkFile(u"Local"_s, u"%1-SECOND.itc"_s.arg(QLatin1StringView(kLibraryID)));
    const QString loose = artworkFile(u"Local"_s, u"%1-LOOSE.itc"_s.arg(QLatin1StringView(kLibraryID)));
    addExistingTrack(1, u"First"_s, u"Shared"_s);
    // Only this track has a persistent ID that matches an artwork file. It stands between two
    // others of the same album, so the art must reach both a track listed before it and one listed
    // after it.
    setText(addExistingTrack(2, u"Second"_s, u"Shared"_s), "Persistent ID", u"SECOND"_s);
    addExistingTrack(3, u"Third"_s, u"Shared"_s);
    addExistingTrack(4, u"Other"_s, u"Another album"_s);
    // Tracks without an album share the art of the empty album name.
    setText(addExistingTrack(5, u"Loose"_s, u""_s), "Persistent ID", u"LOOSE"_s);
    addExistingTrack(6, u"Loose too"_s, u""_s);

    const ITunesLibrary library = load();
    ASSERT_EQ(library.tracks().size(), 6u);
    for (const QString& title : {u"First"_s, u"Second"_s, u"Third"_s})
        EXPECT_EQ(trackNamed(library, title)->itcFilePath(), QDir::cleanPath(art)) << title.toStdString();
    EXPECT_TRUE(trackNamed(library, u"Other"_s)->itcFilePath().isEmpty());
    EXPECT_EQ(trackNamed(library, u"Loose"_s)->itcFilePath(), QDir::cleanPath(loose));
    EXPECT_EQ(trackNamed(library, u"Loose too"_s)->itcFilePath(), QDir::cleanPath(loose));
}

// An element nested `depth` deep, built without recursion.
QByteArray nested(const QByteArray& element, int depth) {
    // nested("a", 2) gives "<a><a></a></a>". Repeating strings keeps the cost linear, so depths of
    // 200000 are no problem for the test itself.
    return ("<" + element + ">").repeated(depth) + ("</" + element + ">").repeated(depth);
}

// One way for a library to be unreadable. `make` receives the path where the library file belongs
// and may put a file, a folder, a pipe or nothing there.
struct BadLibrary {
    const char* name;
    std::function<void(const QString& path)> make;
};
// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// BadLibrary. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const BadLibrary& c, std::ostream* os) {
    *os << c.name;
}

class UnreadableLibraryTest : public ::testing::TestWithParam<BadLibrary> {};

TEST_P(UnreadableLibraryTest, IsReportedAsNotLoaded) {
    QTemporaryDir dir;
    // Asks the class for the path, so the bad file lies where load() will look. The folder is new
    // and empty, which makes "Missing" need no action at all.
    const QString path = ITunesLibrary::libraryFilePath(dir.path());
    GetParam().make(path);
    const ITunesLibrary library = ITunesLibrary::load(dir.path());
    EXPECT_FALSE(library.loaded());
    EXPECT_EQ(library.filePath(), path);
    EXPECT_TRUE(library.tracks().empty());
    EXPECT_FALSE(library.errorString().isEmpty()) << "the user is told why";
}

// Stands outside the fixture because the parameterised cases have no fixture methods to call. It
// returns void since ASSERT_TRUE needs a function it can leave with a plain return.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Takes ownership of `root` and frees it, unlike LibraryBuilder::xml(), which leaves its tree
// alone. That allows a new node to be passed in directly.
QByteArray xmlOf(plist_t root) {
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &text, &length);
    QByteArray bytes(text, static_cast<qsizetype>(length));
    std::free(text);
    plist_free(root);
    return bytes;
}

// The last argument turns each `name` into the test's suffix, for example
// "Files/UnreadableLibraryTest.IsReportedAsNotLoaded/Missing". GoogleTest requires these names to
// be unique and made of letters and digits, so no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableLibraryTest,
    ::testing::Values(
        BadLibrary{"Missing", [](const QString&) {}},
        BadLibrary{"Empty", [](const QString& path) { writeBytes(path, QByteArray()); }},
        BadLibrary{"NotAPropertyList",
                   [](const QString& path) { writeBytes(path, "Tracks: none\nthis is no plist\n"); }},
        BadLibrary{"TruncatedXml",
                   [](const QString& path) {
                       LibraryBuilder builder;
                       // The first 150 bytes stop well before the closing tags, leaving a document
                       // that begins correctly and never ends.
                       writeBytes(path, builder.xml().left(150));
                   }},
        BadLibrary{"BinaryLayout",
                   [](const QString& path) {
                       LibraryBuilder builder;
                       char* bytes = nullptr;
                       uint32_t length = 0;
                       // The content is a valid library, only in the binary property list format.
                       // The loader is expected to refuse that format and not to report an empty
                       // library.
                       plist_to_bin(builder.root(), &bytes, &length);
                       writeBytes(path, QByteArray(bytes, static_cast<qsizetype>(length)));
                       std::free(bytes);
                   }},
        BadLibrary{"TopLevelArray", [](const QString& path) { writeBytes(path, xmlOf(plist_new_array())); }},
        BadLibrary{"Folder", [](const QString& path) { QDir().mkpath(path); }},
        // A reader that opened it would wait for a writer for ever.
        BadLibrary{
            "Pipe",
            [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        BadLibrary{
            "DeeplyNestedRoot",
            [](const QString& path) { writeBytes(path, "<plist>" + nested("array", 200000) + "</plist>"); }},
        BadLibrary{"EntityBomb",
                   [](const QString& path) {
                       QByteArray doctype =
                           "<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
                       // Each level from b to k holds ten references to the one before it. That
                       // makes ten levels, so &k; stands for 10^10 copies of the text of &a;,
                       // while the file itself stays small.
                       for (char level = 'b'; level <= 'k'; ++level)
                           doctype += QByteArray("<!ENTITY ") + level + " \"" +
                                      QByteArray("&").append(char(level - 1)).append(';').repeated(10) +
                                      "\">";
                       // The reference sits in a track's name, a value the loader reads, so it
                       // can't be passed over as an unknown key.
                       writeBytes(path,
                                  doctype +
                                      "]><plist><dict><key>Tracks</key><dict><key>1</key><dict>"
                                      "<key>Name</key><string>&k;</string></dict></dict></dict></plist>");
                   }}),
    [](const ::testing::TestParamInfo<BadLibrary>& param) { return std::string(param.param.name); });

// Wrong-typed or out-of-range values count as missing; nothing of it may crash.
TEST_F(ITunesLibraryTest, MalformedValuesCountAsMissing) {
    // Starts as a valid track with an existing file, so the track itself must survive while its
    // bad fields fall back to empty or zero.
    plist_t wrong = addExistingTrack(1, u"Wrong types"_s, u"A"_s);
    setText(wrong, "Total Time", u"215999"_s);
    setText(wrong, "Year", u"1999"_s);
    plist_dict_set_item(wrong, "Genre", plist_new_uint(17));
    plist_dict_set_item(wrong, "Artist", plist_new_array());
    plist_dict_set_item(wrong, "Date Added", plist_new_string("2005-06-07T08:09:10Z"));
    plist_dict_set_item(wrong, "Persistent ID", plist_new_uint(5));
    plist_dict_set_item(wrong, "Track Number", plist_new_real(3.5));

    plist_t huge = addExistingTrack(2, u"Huge"_s, u"A"_s);
    // Each value lies outside its field. 2^53 ms is about 9 * 10^12 seconds, 2^32 is one more than
    // a 32-bit unsigned year can hold, and 2^31 is one more than an int rating can hold. They must
    // give zero and not a wrapped number.
    setInteger(huge, "Total Time", 1ull << 53);
    setInteger(huge, "Year", 1ull << 32);
    setInteger(huge, "Rating", 1ull << 31);
    setInteger(huge, "Track Number", ~0ull);
    plist_t limits = addExistingTrack(3, u"Limits"_s, u"A"_s);
    // The largest values that still fit: 4294967295999 / 1000 is 4294967295, the highest 32-bit
    // unsigned number. Together with the track before, this pins the limit from both sides.
    setInteger(limits, "Total Time", 4294967295999ull);
    setInteger(limits, "Year", 4294967295ull);
    setInteger(limits, "Rating", 2147483647ull);
    plist_t negative = addExistingTrack(4, u"Negative"_s, u"A"_s);
    // Placeholders, since setInteger() takes only unsigned values. The numbers must occur nowhere
    // else in the file, because they are replaced by text search in the XML below.
    setInteger(negative, "Total Time", 777000111);
    setInteger(negative, "Rating", 777000222);

    plist_dict_set_item(m_builder.root(), "Playlists", plist_new_string("not an array"));
    // Adds an entry straight to the dictionary, because addTrack() can only make entries that are
    // dictionaries themselves.
    plist_t tracks = plist_dict_get_item(m_builder.root(), "Tracks");
    plist_dict_set_item(tracks, "90", plist_new_string("not a track"));
    plist_t badLocation = m_builder.addTrack(91);
    plist_dict_set_item(badLocation, "Location", plist_new_uint(12));

    // From here on the text is what counts; a change to the builder would no longer reach the
    // file.
    QByteArray xml = m_builder.xml();
    // The library writes negative numbers as such; so may any other writer of the file.
    xml.replace("<integer>777000111</integer>", "<integer>-5000</integer>");
    xml.replace("<integer>777000222</integer>", "<integer>-3000000000</integer>");
    writeFile(u"iTunes Music Library.xml"_s, xml);
    const ITunesLibrary library = ITunesLibrary::load(folder());
    ASSERT_TRUE(library.loaded());
    // The four tracks with files remain; entries 90 and 91 are dropped.
    ASSERT_EQ(library.tracks().size(), 4u);

    const auto w = trackNamed(library, u"Wrong types"_s);
    EXPECT_EQ(w->length(), 0u);
    EXPECT_EQ(w->year(), 0u);
    EXPECT_EQ(w->trackNumber(), 0u);
    EXPECT_TRUE(w->genre().isEmpty());
    EXPECT_TRUE(w->artist().isEmpty());
    EXPECT_FALSE(w->dateAdded().isValid());
    EXPECT_TRUE(w->itcFilePath().isEmpty());

    const auto h = trackNamed(library, u"Huge"_s);
    EXPECT_EQ(h->length(), 0u);
    EXPECT_EQ(h->year(), 0u);
    EXPECT_EQ(h->rating(), 0);
    EXPECT_EQ(h->trackNumber(), 0u);
    const auto l = trackNamed(library, u"Limits"_s);
    EXPECT_EQ(l->length(), 4294967295u);
    EXPECT_EQ(l->year(), 4294967295u);
    EXPECT_EQ(l->rating(), 2147483647);
    const auto n = trackNamed(library, u"Negative"_s);
    EXPECT_EQ(n->length(), 0u);
    EXPECT_EQ(n->rating(), 0);
    // One line for entry 90, which is no dictionary, and one for entry 91, whose location is a
    // number. Both are treated as having no location.
    EXPECT_EQ(m_log.count(u"location nil when reading in iTunes library! Ignoring entry"_s), 2);
}

TEST_F(ITunesLibraryTest, TracksThatAreNotADictionaryGiveAnEmptyLibrary) {
    // Replacing the item frees the old dictionary, to which the builder's m_tracks still points,
    // so addTrack() must not be called after this.
    plist_dict_set_item(m_builder.root(), "Tracks", plist_new_array());
    const ITunesLibrary library = load();
    EXPECT_TRUE(library.loaded());
    EXPECT_TRUE(library.tracks().empty());
}

// Hostile shapes that a reader building the whole tree, recursively, would die on: the tracks around them
// load, at a cost of no more than their bytes.
TEST_F(ITunesLibraryTest, DeepNestingAndHugeEntriesAreSkippedWithoutHarm) {
    addExistingTrack(1, u"Before"_s, u"A"_s);
    addExistingTrack(2, u"Nested value"_s, u"A"_s);
    addExistingTrack(3, u"Many keys"_s, u"A"_s);
    addExistingTrack(4, u"After"_s, u"A"_s);
    QByteArray xml = m_builder.xml();
    // Inserts text right behind the <string> element holding `name`. An ASSERT in a lambda leaves
    // only the lambda, so a name that isn't found is recorded as a failure and the test goes on.
    const auto insertInto = [&xml](const QByteArray& name, const QByteArray& inserted) {
        const qsizetype at = xml.indexOf("<string>" + name + "</string>");
        ASSERT_GE(at, 0);
        // 17 is the length of "<string>" plus "</string>", 8 + 9, so the position is just after
        // the closing tag, between the value of "Name" and the next key.
        xml.insert(at + name.size() + 17, inserted);
    };
    // The insertion consists of whole key and value pairs, so the track's dictionary keeps its
    // alternation. "Album" comes after it, and reading the album below proves that the reader
    // finds its place again after skipping.
    insertInto("Nested value",
               "<key>Artwork</key>" + nested("array", 200000) + "<key>Deep</key>" + nested("dict", 100000));
    QByteArray keys;
    for (int i = 0; i < 300000; ++i)
        keys += "<key>k" + QByteArray::number(i) + "</key><true/>";
    insertInto("Many keys", keys);
    // The nested arrays become the value of "Playlists", and the new key "More" takes over the
    // value that "Playlists" had, which keeps keys and values paired.
    xml.replace("<key>Playlists</key>", "<key>Playlists</key>" + nested("array", 200000) + "<key>More</key>");
    writeFile(u"iTunes Music Library.xml"_s, xml);

    const ITunesLibrary library = ITunesLibrary::load(folder());
    ASSERT_TRUE(library.loaded()) << library.errorString().toStdString();
    EXPECT_EQ(library.tracks().size(), 4u);
    EXPECT_EQ(trackNamed(library, u"Nested value"_s)->album(), u"A"_s);
    EXPECT_EQ(trackNamed(library, u"Many keys"_s)->album(), u"A"_s);
}

// Every encoding an XML file may declare or mark reads alike.
TEST_F(ITunesLibraryTest, ByteOrderMarksAndUtf16FilesLoad) {
    // Both texts contain letters outside ASCII, whose bytes differ between UTF-8 and UTF-16, so a
    // wrongly chosen encoding shows up in the comparison.
    addExistingTrack(1, u"Señor"_s, u"Álbum"_s);
    const QByteArray xml = m_builder.xml();
    QByteArray utf16 = xml;
    // The declaration has to agree with the bytes that follow, so it is changed before the text is
    // converted.
    utf16.replace(R"(encoding="UTF-8")", R"(encoding="UTF-16")");
    const QString text = QString::fromUtf8(utf16);
    QByteArray little("\xff\xfe");
    // utf16() gives two-byte units in the host's byte order, and the FF FE mark put in front
    // announces little-endian order. The size is counted in units, hence the factor of two.
    little.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QByteArray withBom = "\xef\xbb\xbf" + xml;
    for (const auto& [name, bytes] : {std::pair{"UTF-8 with BOM", withBom}, std::pair{"UTF-16LE", little}}) {
        SCOPED_TRACE(name);
        writeFile(u"iTunes Music Library.xml"_s, bytes);
        const ITunesLibrary library = ITunesLibrary::load(folder());
        ASSERT_TRUE(library.loaded()) << library.errorString().toStdString();
        ASSERT_EQ(library.tracks().size(), 1u);
        EXPECT_EQ(library.tracks()[0]->title(), u"Señor"_s);
        EXPECT_EQ(library.tracks()[0]->album(), u"Álbum"_s);
    }
}

// A location is taken as the file it resolves to, and only when that is a regular audio file.
TEST_F(ITunesLibraryTest, LocationsAreDecodedNormalisedAndOnlyRegularAudioFilesKept) {
    const QString music = QDir(folder()).filePath(u"Music"_s);
    const QString cafe = writeFile(u"Music/café.mp3"_s, QByteArray(300, 'c'));
    const QString inner = writeFile(u"Music/Inner/real.mp3"_s, QByteArray(200, 'r'));
    writeFile(u"Music/notes.txt"_s, QByteArray(50, 't'));
    // A link with an audio name that leads to a device: the type of the target must decide, not
    // the extension.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, music + u"/zero.mp3"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(music + u"/pipe.mp3"_s).constData(), 0600), 0);
    // A name in the bytes of another encoding, as an old disk holds it.
    const QByteArray rawName = QFile::encodeName(music) + "/old\xe9.mp3";
    {
        const int fd = ::open(rawName.constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // The folder is escaped here once and the case's text is appended as it stands. Passing the
    // whole path through location() would escape the "%" signs of the cases again.
    const QString escapedMusic =
        u"file://localhost"_s + QString::fromLatin1(QUrl::toPercentEncoding(music, "/"));
    // "%E9" alone isn't valid UTF-8 yet must find café.mp3, just as "%C3%A9" does. The paths with
    // many ".." climb to the root, where further ".." have no effect, and then name files that
    // must not be listed.
    const struct {
        const char* location;
        QString path; // empty: not listed
    } cases[] = {
        {"/caf%E9.mp3", cafe},
        {"/caf%C3%A9.mp3", cafe},
        {"/Inner/../Inner/./real.mp3", inner},
        {"/../../../../../../../../etc/passwd", {}},
        {"/Inner/../../../../../../../../../dev/zero", {}},
        {"/zero.mp3", {}},
        {"/pipe.mp3", {}},
        {"/notes.txt", {}},
        {"/Inner", {}},
        {"/old%E9.mp3", {}},
    };
    // IDs follow the order of the table from 1, so the last row, old%E9, gets ID 10, which the log
    // check below expects. New rows belong before it only if that number is changed too.
    uint64_t id = 1;
    for (const auto& c : cases) {
        plist_t track = m_builder.addTrack(id++);
        setText(track, "Location", escapedMusic + QString::fromLatin1(c.location));
        // The location text doubles as the title, which lets the results be matched to their rows
        // afterwards.
        setText(track, "Name", QString::fromLatin1(c.location));
    }
    const ITunesLibrary library = load();
    ASSERT_TRUE(library.loaded());
    std::map<QString, QString> listed;
    for (const auto& track : library.tracks())
        listed[track->title()] = track->fullPath();
    for (const auto& c : cases) {
        const auto found = listed.find(QString::fromLatin1(c.location));
        // A track that isn't listed gives an empty path, which equals the empty `path` of the rows
        // to be refused.
        const QString shown = found == listed.end() ? QString() : found->second;
        EXPECT_EQ(shown, c.path) << c.location;
    }
    // The message shows the location still escaped, as the name can't be given as proper text. In
    // the pattern, "%E9" isn't taken for a placeholder by arg() because no digit follows its "%".
    EXPECT_TRUE(
        m_log.containsPrefix(u"iTunes track with path '%1/old%E9.mp3' and ID '10' has a file name that is "
                             u"not UTF-8"_s.arg(escapedMusic)));
    ::unlink(rawName.constData());
}

// The artwork paths of a library named relative to the working folder are whole paths, not the folder twice.
TEST_F(ITunesLibraryTest, RelativeLibraryFolderGivesWholeArtworkPaths) {
    const QString art = artworkFile(u"Local"_s, u"%1-ART.itc"_s.arg(QLatin1StringView(kLibraryID)));
    setText(addExistingTrack(1, u"Pictured"_s, u"A"_s), "Persistent ID", u"ART"_s);
    writeFile(u"iTunes Music Library.xml"_s, m_builder.xml());
    const QString before = QDir::currentPath();
    // Moves to the parent of the temporary folder so that the folder can be named by its last
    // component alone.
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(folder()).path()));
    const ITunesLibrary library = ITunesLibrary::load(QFileInfo(folder()).fileName());
    // The working folder belongs to the whole process. It is restored before the next ASSERT,
    // which could leave the test early and let later tests run in the wrong place.
    QDir::setCurrent(before);
    ASSERT_EQ(library.tracks().size(), 1u);
    EXPECT_EQ(library.tracks()[0]->itcFilePath(), QDir::cleanPath(art));
    EXPECT_TRUE(QFileInfo(library.tracks()[0]->itcFilePath()).isAbsolute());
}

} // namespace
