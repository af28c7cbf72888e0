/*
 * Fills a store with made-up tracks, data files, playlists and album art, with the random choices
 * drawn from one seed. populate() holds the store's lock throughout and makes the default folders
 * first, then adds tracks, files and playlists, and last the album objects or track art. The later
 * steps need the ids gathered in the track loop: playlists pick from them and albums list them.
 * The draws come from a single Rng in sequence, so adding, dropping or moving one changes what is
 * generated after it. Only the pictures hold real bytes; tracks and files carry just a size and a
 * content seed.
 */
#include "Store.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <array>
#include <map>

namespace testbed {

namespace {

// A small deterministic generator, so that the same seed always gives the same player.
class Rng {
public:
    // The added constant gives seed 0 a non-zero state. From a zero state the shifts and xors in
    // next() would yield nothing but zeros.
    explicit Rng(std::uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    std::uint64_t next() {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    // Both ends are included: range(8, 14) takes next() % 7, which is 0 to 6, and adds 8. hi must
    // not be below lo, since hi - lo + 1 is the divisor.
    int range(int lo, int hi) {
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& a) {
        return a[next() % N];
    }

private:
    std::uint64_t m_state;
};

constexpr std::array<const char*, 24> kFirst{
    "Silver",  "Midnight", "Velvet", "Northern", "Electric", "Paper",  "Crystal", "Broken",
    "Golden",  "Hollow",   "Neon",   "Quiet",    "Wild",     "Lonely", "Burning", "Frozen",
    "Distant", "Scarlet",  "Empty",  "Secret",   "Falling",  "Summer", "Winter",  "Little"};
constexpr std::array<const char*, 24> kSecond{
    "Rivers",  "Machines", "Echoes",  "Lights",  "Horses", "Gardens", "Hearts", "Streets",
    "Mirrors", "Oceans",   "Stars",   "Roads",   "Dreams", "Engines", "Birds",  "Wolves",
    "Windows", "Bells",    "Shadows", "Islands", "Fires",  "Trains",  "Clouds", "Letters"};
constexpr std::array<const char*, 16> kArtists{
    "The Weekend Ghosts", "Marta Kowalski",   "Blue Harbour", "Åsa Lindqvist", "DJ Parallax",  "Los Tranvías",
    "Ninefold",           "Charlotte Dubois", "Kite Theory",  "Ferris & Moon", "Orchestra 47", "Yuki Tanaka",
    "Grey Static",        "Jonas Brehm",      "Velour",       "The Low Tides"};
constexpr std::array<const char*, 12> kGenres{"Rock",       "Pop",    "Jazz",    "Classical",
                                              "Electronic", "Folk",   "Hip-Hop", "Blues",
                                              "Country",    "Reggae", "Soul",    "Ambient"};
constexpr std::array<const char*, 8> kPlaylistNames{"Favourites", "Road Trip",      "Workout", "Evening",
                                                    "Party Mix",  "Sunday Morning", "Focus",   "Old Gold"};

struct Codec {
    const char* name;
    const char* extension;
    std::uint16_t format;
};
// populate() picks by position and gives index 0 to most albums, so reordering the entries changes
// the mix of codecs.
constexpr std::array<Codec, 3> kCodecs{Codec{"MP3", "mp3", mtp::OFC::MP3}, Codec{"WMA", "wma", mtp::OFC::WMA},
                                       Codec{"WAV", "wav", mtp::OFC::WAV}};

// Draws a disc on a plain ground and encodes it as a JPEG of size by size pixels. The hue moves 47
// degrees per variant, so variant 1 has hues 47 and 197; as 47 and 360 share no factor, the hues
// repeat only after 360 variants.
std::vector<std::uint8_t> makeJpeg(int variant, int size) {
    QImage image(size, size, QImage::Format_RGB32);
    QPainter painter(&image);
    QColor a = QColor::fromHsv((variant * 47) % 360, 180, 220);
    QColor b = QColor::fromHsv((variant * 47 + 150) % 360, 200, 120);
    // A new QImage has undefined pixels, so the fill has to cover the whole rectangle before the
    // disc is drawn.
    painter.fillRect(image.rect(), a);
    painter.setBrush(b);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(size / 5, size / 5, size * 3 / 5, size * 3 / 5);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return {bytes.begin(), bytes.end()};
}

// Returns the id of the named folder under parent and adds the folder if it is not there. An
// object of that name that is no folder does not count as a match. Default folders such as
// "Pictures" are reused this way.
std::uint32_t folderFor(Store& store, std::uint32_t parent, const std::string& name,
                        std::uint32_t storageId) {
    if (const StoreObject* f = store.findChild(parent, name); f && f->kind == StoreObject::Kind::Folder)
        return f->id;
    StoreObject f;
    f.kind = StoreObject::Kind::Folder;
    f.format = mtp::OFC::Association;
    f.name = name;
    f.parentId = parent;
    f.storageId = storageId;
    return store.add(std::move(f)).id;
}

} // namespace

void populate(Store& store, const Population& p) {
    // ensureDefaultFolders() takes the same lock again on this thread, so lock() has to allow
    // nesting.
    auto guard = store.lock();
    Rng rng(p.seed);
    // This local shares its name with the mtp namespace. mtp::OFC still resolves below, because a
    // name before :: is looked up among namespaces and types, not variables.
    const bool mtp = store.family == Family::Mtp;
    // The next line reads storages.front(), which needs at least one entry.
    if (store.storages.empty())
        store.storages.push_back({});
    const std::uint32_t storageId = store.storages.front().id;
    store.ensureDefaultFolders();
    // Gives 0, the root, when the folder does not exist. The android profile, for one, lists no
    // "Playlists" folder, so its playlists land in the root.
    auto rootFolderId = [&](const char* name) -> std::uint32_t {
        const StoreObject* f = store.rootFolder(name);
        return f ? f->id : 0;
    };
    // Seconds since 1970, between 1,100,000,000 and 1,499,999,999. It comes from the seed and is
    // never zero, so Store::add() does not put the current time in its place.
    const std::int64_t baseTime = 1'100'000'000 + static_cast<std::int64_t>(rng.next() % 400'000'000);

    // Albums of 8 to 14 tracks by one artist, so that album grouping has something to group.
    std::vector<std::uint32_t> trackIds;
    std::map<std::string, std::vector<std::uint32_t>> albumTracks;
    std::map<std::string, std::pair<std::string, std::string>> albumInfo; // album -> artist, genre
    int albumLeft = 0, trackNo = 0, year = 2000;
    std::string artist, album, genre;
    Codec codec = kCodecs[0];
    for (int i = 0; i < p.tracks; ++i) {
        if (albumLeft == 0) {
            albumLeft = rng.range(8, 14);
            trackNo = 0;
            artist = rng.pick(kArtists);
            album = std::string(rng.pick(kFirst)) + " " + rng.pick(kSecond);
            // Two albums of one name would merge in albumTracks, so a repeated name gets the index
            // of its first track: a second "Silver Rivers" starting at track 57 becomes "Silver
            // Rivers 57".
            if (albumTracks.count(album))
                album += " " + std::to_string(i);
            genre = rng.pick(kGenres);
            year = rng.range(1962, 2024);
            // One codec for the whole album: 0 to 6 gives MP3, 7 and 8 WMA, 9 WAV, or about 70, 20
            // and 10 percent.
            int c = rng.range(0, 9);
            codec = kCodecs[c < 7 ? 0 : (c < 9 ? 1 : 2)];
        }
        --albumLeft;
        ++trackNo;
        StoreObject t;
        t.kind = StoreObject::Kind::Track;
        t.storageId = storageId;
        t.title = std::string(rng.pick(kFirst)) + " " + rng.pick(kSecond);
        t.artist = artist;
        t.album = album;
        t.genre = genre;
        t.year = static_cast<std::uint32_t>(year);
        t.trackNumber = static_cast<std::uint32_t>(trackNo);
        t.durationMs = static_cast<std::uint32_t>(rng.range(95, 480)) * 1000 +
                       static_cast<std::uint32_t>(rng.range(0, 999));
        t.codec = codec.name;
        t.format = codec.format;
        if (codec.format == mtp::OFC::WAV) {
            t.bitrate = 1'411'200;
            t.sampleRate = 44100;
        } else {
            static constexpr std::array<int, 4> rates{128000, 160000, 192000, 256000};
            t.bitrate = static_cast<std::uint32_t>(rates[rng.next() % rates.size()]);
            t.sampleRate = 44100;
        }
        t.channels = 2;
        t.rating = static_cast<std::uint16_t>(rng.range(0, 5) * 20);
        t.useCount = static_cast<std::uint32_t>(rng.range(0, 40));
        // The size matches bitrate and duration: 128000 / 8 * 200000 ms / 1000 is 3,200,000 bytes.
        // The cast to 64 bits comes first because a long WAV track exceeds 32 bits before the
        // division by 1000.
        std::uint64_t size = static_cast<std::uint64_t>(t.bitrate) / 8 * t.durationMs / 1000;
        // Adding the index gives each track its own content seed, so tracks of equal size still
        // differ in their bytes.
        t.content = Content::synthetic(size, p.seed * 1'000'003 + static_cast<std::uint64_t>(i));
        char number[16];
        std::snprintf(number, sizeof number, "%02d", trackNo);
        t.name = std::string(number) + " " + t.title + "." + codec.extension;
        t.modified = baseTime + i * 37;
        if (mtp)
            t.parentId = rootFolderId("Music");
        std::uint32_t id = store.add(std::move(t)).id;
        trackIds.push_back(id);
        albumTracks[album].push_back(id);
        albumInfo[album] = {artist, genre};
    }

    // Data files, in a few folders (the first generation has no folders).
    static constexpr std::array<const char*, 4> kFolders{"Documents", "Pictures", "Backup", "Notes"};
    struct FileKind {
        const char* extension;
        std::uint16_t format;
    };
    static constexpr std::array<FileKind, 5> kFiles{
        FileKind{"txt", mtp::OFC::Text}, FileKind{"jpg", mtp::OFC::EXIF_JPEG},
        FileKind{"pdf", mtp::OFC::Undefined}, FileKind{"zip", mtp::OFC::Undefined},
        FileKind{"doc", mtp::OFC::MSWordDocument}};
    // Type, folder and nesting follow from the index, not from a draw. For i = 5 that is a txt
    // file (5 % 5 = 0) in Pictures (5 % 4 = 1), inside its Archive folder (5 % 3 = 2).
    for (int i = 0; i < p.files; ++i) {
        StoreObject f;
        f.kind = StoreObject::Kind::File;
        f.storageId = storageId;
        const FileKind& k = kFiles[static_cast<std::size_t>(i) % kFiles.size()];
        f.format = k.format;
        f.name = std::string(rng.pick(kFirst)) + "-" + std::to_string(i + 1) + "." + k.extension;
        f.content = Content::synthetic(static_cast<std::uint64_t>(rng.range(200, 3'000'000)),
                                       p.seed * 7'000'001 + static_cast<std::uint64_t>(i));
        f.modified = baseTime + i * 101;
        if (store.family != Family::Njb1) {
            std::uint32_t parent =
                folderFor(store, 0, kFolders[static_cast<std::size_t>(i) % kFolders.size()], storageId);
            if (i % 3 == 2)
                parent = folderFor(store, parent, "Archive", storageId);
            f.parentId = parent;
        }
        store.add(std::move(f));
    }

    // Playlists of 3 to 12 tracks.
    for (int i = 0; i < p.playlists; ++i) {
        StoreObject pl;
        pl.kind = StoreObject::Kind::Playlist;
        pl.storageId = storageId;
        pl.title = kPlaylistNames[static_cast<std::size_t>(i) % kPlaylistNames.size()];
        // Names come round again after eight playlists: i = 7 is "Old Gold" and i = 8 is
        // "Favourites 2".
        if (i >= static_cast<int>(kPlaylistNames.size()))
            pl.title += " " + std::to_string(i / static_cast<int>(kPlaylistNames.size()) + 1);
        pl.name = mtp ? pl.title + store.mtp.playlistExtension : pl.title;
        pl.format = mtp::OFC::AbstractAudioVideoPlaylist;
        if (mtp)
            pl.parentId = rootFolderId("Playlists");
        // Without tracks the playlist stays empty, which also keeps the modulo below from dividing
        // by zero.
        int n = trackIds.empty() ? 0 : rng.range(3, 12);
        // Picks are independent, so one track may occur more than once in a playlist.
        for (int k = 0; k < n; ++k)
            pl.references.push_back(trackIds[rng.next() % trackIds.size()]);
        pl.modified = baseTime;
        store.add(std::move(pl));
    }

    // Album objects (MTP), some with art; without albums, art goes onto some of the tracks.
    int variant = 0;
    if (mtp && p.albums) {
        // The map runs in order of album name, not of creation, so with more than 500 albums it is
        // the first 500 names that get art.
        for (const auto& [name, ids] : albumTracks) {
            StoreObject a;
            a.kind = StoreObject::Kind::Album;
            a.storageId = storageId;
            a.title = name;
            a.name = name + ".alb";
            a.artist = albumInfo[name].first;
            a.genre = albumInfo[name].second;
            a.format = mtp::OFC::AbstractAudioAlbum;
            a.parentId = rootFolderId("Albums");
            // The ids were collected in track order, so the album lists its tracks by track
            // number.
            a.references = ids;
            a.modified = baseTime;
            if (p.art && variant < 500) {
                a.picture = Picture{mtp::OFC::EXIF_JPEG, 160, 160, Content::bytes(makeJpeg(variant, 160))};
                ++variant;
            }
            store.add(std::move(a));
        }
    } else if (p.art) {
        // Every third track gets art, up to 500 pictures, so the last one possible is at index
        // 1497.
        for (std::size_t i = 0; i < trackIds.size() && variant < 500; i += 3) {
            // The pointer is used unchecked: each id came from add() above, and nothing has been
            // removed while the lock was held.
            StoreObject* t = store.find(trackIds[i]);
            t->picture = Picture{mtp::OFC::EXIF_JPEG, 160, 160, Content::bytes(makeJpeg(variant, 160))};
            ++variant;
        }
    }
}

} // namespace testbed
