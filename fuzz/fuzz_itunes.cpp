/*
 * Feeds arbitrary bytes to the iTunes library loader, with a small folder on disk as the library's
 * place. The seeds start from one valid property list, which is then varied with wrong value
 * types, a byte order mark and deep nesting. Its main entry names the file that libraryFolder()
 * creates, so loading can get past the file lookup. The seeds contain that absolute path and match
 * only where the temporary folder is the same.
 */
#include "FuzzSupport.h"
#include "tools/ITunesLibrary.h"

#include <plist/plist.h>

#include <cstdlib>

namespace {
// A folder of its own with one track file and no artwork folders, so that the fields of an entry naming the
// file are filled and nothing but the bytes given is read otherwise.
const QString& libraryFolder() {
    // Created once per process, on the first call. The path is fixed and not unique, so that seeds
    // written by one process still name the right file in another.
    static const QString folder = [] {
        const QString path = QDir::tempPath() + QStringLiteral("/pelrin-fuzz-library");
        QDir().mkpath(path + QStringLiteral("/Music"));
        QFile track(path + QStringLiteral("/Music/Track.mp3"));
        if (track.open(QIODevice::WriteOnly))
            track.write(QByteArray(64, 'm'));
        return path;
    }();
    return folder;
}

plist_t library() {
    // plist_dict_set_item hands the value over to the dictionary, so the caller owns the root
    // alone and frees everything through it.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "Library Persistent ID", plist_new_string("4F3A2B1C0D9E8F70"));
    plist_t tracks = plist_new_dict();
    plist_t track = plist_new_dict();
    plist_dict_set_item(track, "Track ID", plist_new_uint(1042));
    // %2E is an encoded dot, so the location matches Track.mp3 only after percent decoding.
    const QByteArray location = "file://localhost" + libraryFolder().toUtf8() + "/Music/Track%2Emp3";
    plist_dict_set_item(track, "Location", plist_new_string(location.constData()));
    plist_dict_set_item(track, "Name", plist_new_string("Title"));
    plist_dict_set_item(track, "Album", plist_new_string("Album"));
    plist_dict_set_item(track, "Total Time", plist_new_uint(215999));
    plist_dict_set_item(track, "Year", plist_new_uint(1999));
    plist_dict_set_item(track, "Date Added", plist_new_date(139824550, 0));
    plist_dict_set_item(track, "Persistent ID", plist_new_string("AAAA"));
    plist_dict_set_item(tracks, "1042", track);
    // Two more entries cover a location whose file does not exist and an entry without any fields.
    plist_t gone = plist_new_dict();
    plist_dict_set_item(gone, "Location", plist_new_string("file:///nonexistent/My%20Song.mp3"));
    plist_dict_set_item(tracks, "7", gone);
    plist_dict_set_item(tracks, "8", plist_new_dict());
    plist_dict_set_item(root, "Tracks", tracks);
    plist_dict_set_item(root, "Playlists", plist_new_array());
    return root;
}

// Takes over root and frees it, so the caller must not use the tree afterwards. The text is copied
// into the result before its buffer is released.
QByteArray xml(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &bytes, &length);
    QByteArray result(bytes, static_cast<qsizetype>(length));
    std::free(bytes);
    plist_free(root);
    return result;
}
} // namespace

FuzzSeeds fuzzSeeds() {
    plist_t odd = library();
    // This is a borrowed node that still belongs to odd; it is changed in place and goes when
    // xml() frees the tree.
    plist_t track = plist_dict_get_item(plist_dict_get_item(odd, "Tracks"), "1042");
    plist_dict_set_item(track, "Total Time", plist_new_string("215999"));
    plist_dict_set_item(track, "Rating", plist_new_real(-1.5));
    plist_dict_set_item(track, "Name", plist_new_array());
    const QByteArray plain = xml(library());
    QByteArray nested = plain;
    // The 4,000 nested arrays become the value of Playlists, and the added More key takes the
    // array that stood there, so keys and values still pair up.
    nested.replace("<key>Playlists</key>", "<key>Playlists</key>" + QByteArray("<array>").repeated(4000) +
                                               QByteArray("</array>").repeated(4000) + "<key>More</key>");
    return {
        {"library.xml", plain},
        {"odd_types.xml", xml(odd)},
        {"bom.xml", "\xef\xbb\xbf" + plain},
        {"nested.xml", nested},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ITunesLibrary::loadFromData(bytes, libraryFolder());
    return 0;
}
