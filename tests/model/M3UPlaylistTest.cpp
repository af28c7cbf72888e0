/*
 * Runs M3UPlaylist through tables of playlist bytes, path pairs and file names, comparing each
 * result with an exact expected value. Reading and writing take and give bytes in memory, and
 * paths are lists of folder names, so these tests touch no disk. Two of them go both ways: written
 * bytes are read back, and a relative path is resolved again to the names it was built from.
 * SCOPED_TRACE names the current row, since the rows of a table share one EXPECT line.
 */
#include "model/M3UPlaylist.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

namespace {

using Entry = M3UPlaylist::Entry;

// Gives, for example, 215 "Ann - One" a/One.mp3. The attribute allows for a build in which nothing
// calls it.
[[maybe_unused]] void PrintTo(const Entry& entry, std::ostream* os) {
    *os << entry.seconds << " \"" << entry.title.toStdString() << "\" " << entry.path.toStdString();
}

struct ReadCase {
    const char* what;
    QByteArray bytes;
    std::vector<Entry> entries;
};

// An EXTINF line belongs to the next entry: 215 and "Ann - One" go to a/One.mp3. An entry without
// one gets -1 seconds and no title, and an EXTINF at the end of the file yields nothing. The title
// starts after the comma that ends the attributes, so "A, B" keeps its own comma. Spaces around a
// path are cut. Bytes that are not valid UTF-8, such as M\xFCller, are read as Latin-1.
TEST(M3UPlaylist, ReadsWhatPhonesAndOtherProgramsWrite) {
    const ReadCase cases[] = {
        {"extended, LF",
         "#EXTM3U\n#EXTINF:215,Ann - One\na/One.mp3\n#EXTINF:-1,\nb.mp3\n",
         {{u"a/One.mp3"_s, 215, u"Ann - One"_s}, {u"b.mp3"_s, -1, u""_s}}},
        {"CRLF, BOM, blank lines",
         "\xEF\xBB\xBF#EXTM3U\r\n\r\n#EXTINF:3,T\r\n x.mp3 \r\n\r\n",
         {{u"x.mp3"_s, 3, u"T"_s}}},
        {"plain list without header", "one.mp3\ntwo.mp3", {{u"one.mp3"_s, -1, {}}, {u"two.mp3"_s, -1, {}}}},
        {"comments and other directives",
         "#EXTM3U\n#PLAYLIST:Name\n# a note\n#EXTGRP:x\nz.ogg\n",
         {{u"z.ogg"_s, -1, {}}}},
        {"EXTINF with attributes, title with comma",
         "#EXTINF:12 tvg-id=\"x\",A, B\ny.mp3\n",
         {{u"y.mp3"_s, 12, u"A, B"_s}}},
        {"EXTINF not followed by an entry", "#EXTINF:5,Lost\n", {}},
        {"UTF-8 names", "#EXTM3U\nM\xC3\xBCller/\xE2\x99\xAA.mp3\n", {{u"Müller/♪.mp3"_s, -1, {}}}},
        {"Latin-1 .m3u", "M\xFCller.mp3\n", {{u"Müller.mp3"_s, -1, {}}}},
        {"empty file", "", {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(M3UPlaylist::read(c.bytes), c.entries);
    }
}

TEST(M3UPlaylist, WritesExtendedUtf8AndReadsItBack) {
    const std::vector<Entry> entries{{u"Ann/Müller ♪.mp3"_s, 215, u"Ann - Müller"_s},
                                     {u"../Download/b.mp3"_s, -1, u""_s},
                                     {u"c.mp3"_s, -1, u"Broken\nTitle"_s}};
    // The second entry has neither length nor title and so gets no EXTINF line, while the third
    // has a title and gets one with -1.
    const QByteArray bytes = M3UPlaylist::write(entries);
    EXPECT_EQ(bytes,
              QByteArray("#EXTM3U\n#EXTINF:215,Ann - M\xC3\xBCller\nAnn/M\xC3\xBCller \xE2\x99\xAA.mp3\n"
                         "../Download/b.mp3\n#EXTINF:-1,Broken Title\nc.mp3\n"));
    // A line break inside a title would split the EXTINF line in two, so it is written as a space
    // and only that title differs after reading back.
    std::vector<Entry> expected = entries;
    expected[2].title = u"Broken Title"_s;
    EXPECT_EQ(M3UPlaylist::read(bytes), expected);
}

// Folders shared at the start are dropped and each one left over in from becomes "..": from
// Music/Lists to Music/b.mp3 gives ../b.mp3.
TEST(M3UPlaylist, PathsBetweenFolders) {
    struct Case {
        QStringList from;
        QStringList to;
        QString path;
    };
    const Case cases[] = {
        {{u"Music"_s}, {u"Music"_s, u"a.mp3"_s}, u"a.mp3"_s},
        {{u"Music"_s}, {u"Music"_s, u"Ann"_s, u"One"_s, u"a.mp3"_s}, u"Ann/One/a.mp3"_s},
        {{u"Playlists"_s}, {u"Music"_s, u"a.mp3"_s}, u"../Music/a.mp3"_s},
        {{u"Music"_s, u"Lists"_s}, {u"Music"_s, u"b.mp3"_s}, u"../b.mp3"_s},
        {{}, {u"Music"_s, u"a.mp3"_s}, u"Music/a.mp3"_s},
        {{u"Music"_s}, {u"a.mp3"_s}, u"../a.mp3"_s},
        // A file named like the folder is no step into it.
        {{u"Music"_s}, {u"Music"_s}, u"../Music"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(M3UPlaylist::relativePath(c.from, c.to), c.path);
        // Starts as true, so the check below proves that the call sets it.
        bool absolute = true;
        EXPECT_EQ(M3UPlaylist::resolvedPath(c.from, c.path, absolute), c.to);
        EXPECT_FALSE(absolute);
    }
}

TEST(M3UPlaylist, ResolvesTheLinesOfOtherWriters) {
    struct Case {
        QString path;
        QStringList names;
        bool absolute;
    };
    const QStringList from{u"Music"_s, u"Lists"_s};
    // Backslashes separate like slashes, and "." and empty steps are skipped. Three ".." from a
    // folder two deep climb above the root and give no names, as does a web address. A drive
    // letter is dropped, and %20 in a file URL becomes a space.
    const Case cases[] = {
        {u"./a.mp3"_s, {u"Music"_s, u"Lists"_s, u"a.mp3"_s}, false},
        {u"..\\Ann\\a.mp3"_s, {u"Music"_s, u"Ann"_s, u"a.mp3"_s}, false},
        {u"../..//Download/./b.mp3"_s, {u"Download"_s, u"b.mp3"_s}, false},
        {u"../../../b.mp3"_s, {}, false},
        {u"/storage/emulated/0/Music/a.mp3"_s,
         {u"storage"_s, u"emulated"_s, u"0"_s, u"Music"_s, u"a.mp3"_s},
         true},
        {u"C:\\Users\\me\\Music\\a.mp3"_s, {u"Users"_s, u"me"_s, u"Music"_s, u"a.mp3"_s}, true},
        {u"file:///sdcard/Music/A%20B.mp3"_s, {u"sdcard"_s, u"Music"_s, u"A B.mp3"_s}, true},
        {u"http://example.org/stream"_s, {}, false},
        {u"."_s, {u"Music"_s, u"Lists"_s}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        bool absolute = !c.absolute;
        EXPECT_EQ(M3UPlaylist::resolvedPath(from, c.path, absolute), c.names);
        // With no names there is no path to be absolute or relative, so the flag is left
        // unchecked.
        if (!c.names.isEmpty()) {
            EXPECT_EQ(absolute, c.absolute);
        }
    }
}

TEST(M3UPlaylist, PlaylistFileNames) {
    struct Case {
        QString file;
        bool playlist;
        QString name;
    };
    // The ending counts in either case but needs a name before it, so .m3u is no playlist. Only
    // the last ending is cut, a.b.m3u8 giving a.b, and other names come back whole.
    const Case cases[] = {
        {u"Road.m3u8"_s, true, u"Road"_s},     {u"Road.M3U"_s, true, u"Road"_s},
        {u"a.b.m3u8"_s, true, u"a.b"_s},       {u".m3u"_s, false, u".m3u"_s},
        {u"Road.pla"_s, false, u"Road.pla"_s}, {u"m3u8"_s, false, u"m3u8"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(M3UPlaylist::isPlaylistFileName(c.file), c.playlist);
        EXPECT_EQ(M3UPlaylist::playlistName(c.file), c.name);
    }
}

} // namespace
