/*
 * Keeps the player's albums in step with its tracks and sends cover art for them.
 * downloadAlbumList fills m_albums through the backend, and a null m_albums means the albums are
 * unread, so the editing methods read them first and give up when that fails. An edit changes an
 * Album record, hands it to the backend to be written or deleted, and then settles the record or
 * the list by the answer. Methods holding m_libraryLock call others that take it, so the lock must
 * let the same thread take it again. Art passes through fittedJpeg, which scales and compresses it
 * to the limits.
 */
#include "device/DeviceBackend.h"
#include "device/NJB.h"
#include "device/PendingAlbums.h"
#include "engine/StatusCode.h"
#include "model/Album.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Gives the first album whose name matches without regard to case, so "Blue" and "BLUE" count as
// one album. Null entries are skipped, and null comes back when nothing matches.
std::shared_ptr<Album> albumNamed(const AlbumList& albums, const QString& name) {
    for (const std::shared_ptr<Album>& album : albums) {
        if (album && album->name().compare(name, Qt::CaseInsensitive) == 0)
            return album;
    }
    return nullptr;
}

// The art as a JPEG within `size` and `maxBytes` (0: no byte limit): a lower quality first, then smaller
// sides, until it fits; empty when not even the smallest fits. `size` gets the sides of the one made.
QByteArray fittedJpeg(const QImage& image, QSize& size, quint64 maxBytes) {
    constexpr int qualities[] = {90, 75, 60, 45, 30};
    // Each round keeps three quarters of the sides: 64x64 is followed by 48, 36, 27 and 20, and
    // the next step, 15, ends the loop. A size that starts with a side under 16 is therefore never
    // tried and gives an empty result.
    for (QSize sides = size; sides.width() >= 16 && sides.height() >= 16; sides = sides * 3 / 4) {
        const QImage scaled = NJB::imageByScalingProportionallyToSize(image, sides);
        if (scaled.isNull())
            return {};
        // The picture is scaled once for each size and then encoded at falling quality, so
        // sharpness of detail is given up before sides are. With no byte limit the first round
        // returns at quality 90.
        for (const int quality : qualities) {
            QByteArray data;
            QBuffer buffer(&data);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(quality);
            if (!writer.write(scaled))
                return {};
            if (maxBytes == 0 || quint64(data.size()) <= maxBytes) {
                // The caller must learn the sides that were really used, as they can be smaller
                // than those it asked for. On failure `size` is left as it came.
                size = sides;
                return data;
            }
        }
    }
    return {};
}

} // namespace

// The caller gets its own copy of the list, so albums added or erased later do not disturb its
// iteration. The Album objects themselves are shared with m_albums, and null means the albums are
// unread.
std::shared_ptr<AlbumList> NJB::albums() const {
    std::lock_guard lock(m_libraryLock);
    return m_albums ? std::make_shared<AlbumList>(*m_albums) : nullptr;
}

// Replaces m_albums with a fresh reading. The old list is dropped before the backend is asked, so
// a failed reading leaves null, which callers test for afterwards. Without a connection or album
// support it returns early and leaves the list as it was.
void NJB::downloadAlbumList() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !m_backend->hasAlbums())
        return;
    m_albums.reset();
    auto albums = std::make_shared<AlbumList>();
    clearErrors();
    // An album whose references could not be read comes back empty: the albums stay unread, so that no edit
    // ever stores or deletes an album that was not read whole.
    const QString failed = m_backend->readAlbums(*albums);
    // A null string stands for success here; an empty string that is not null would still count as
    // a failure.
    if (!failed.isNull()) {
        Log::write(u"Could not read the albums: %1"_s.arg(failed));
        playerWasLost();
        return;
    }
    // The list is published in m_albums only after its albums were marked as read.
    for (const std::shared_ptr<Album>& album : *albums)
        markRead(*album);
    m_albums = std::move(albums);
}

// Drops the failure that addTrackToAlbum may report: a null album is the one sign that the track
// was not added.
std::shared_ptr<Album> NJB::addTrack(const std::shared_ptr<Track>& track, const QString& albumName) {
    std::shared_ptr<Album> album;
    addTrackToAlbum(track, albumName, album);
    return album;
}

std::shared_ptr<NJBTransactionResult> NJB::addTrackToAlbum(const std::shared_ptr<Track>& track,
                                                           const QString& albumName,
                                                           std::shared_ptr<Album>& album) {
    album.reset();
    if (!track)
        return nullptr;
    return addTracksToAlbum({track}, albumName, album);
}

// Adds the tracks to the album of that name, creating it if needed, with a single write for the
// whole group. A null return means that no failure was reported, which includes the early exit for
// an empty name or no tracks; `album` is set only after a successful write, so callers test both.
std::shared_ptr<NJBTransactionResult> NJB::addTracksToAlbum(const std::vector<std::shared_ptr<Track>>& tracks,
                                                            const QString& albumName,
                                                            std::shared_ptr<Album>& album) {
    std::lock_guard lock(m_libraryLock);
    album.reset();
    if (albumName.isEmpty() || tracks.empty() || !m_connected.load() || !m_backend->hasAlbums())
        return nullptr;
    for (const std::shared_ptr<Track>& track : tracks)
        Log::write(
            u"adding track with id %1 to album name %2"_s.arg(track ? track->itemID() : 0).arg(albumName));
    const QString couldNot =
        QCoreApplication::translate("NJB", "The album \"%1\" could not be updated").arg(albumName);
    if (!m_albums)
        downloadAlbumList();
    if (!m_albums)
        return failure(couldNot, QCoreApplication::translate("NJB", "The albums could not be read."));

    std::shared_ptr<Album> found = albumNamed(*m_albums, albumName);
    // An album with ID 0 cannot be addressed on the player, so it is neither rewritten nor
    // replaced by a second album of the same name.
    if (found && found->albumID() == 0) {
        Log::write(u"Found album, but has 0 ID, giving up."_s);
        return failure(couldNot);
    }
    const bool create = !found;
    if (create) {
        found = std::make_shared<Album>();
        found->setName(albumName);
    }
    // The tracks must be in the record before mtpAlbumFields is called, since the fields to write
    // are built from that record.
    for (const std::shared_ptr<Track>& track : tracks)
        found->addTrack(track);
    // The album takes the artist and genre of the last track put in it.
    const Album::MTPAlbumFields fields = found->mtpAlbumFields(*tracks.back());
    // Passed by reference to writeAlbum, so that the ID the backend leaves in it can be stored in
    // the record after the write.
    quint32 albumID = found->albumID();
    clearErrors();
    QString text;
    if (!m_backend->writeAlbum(fields, create, albumID, text)) {
        Log::write(create ? u"Could not create new album"_s : u"Could not update album"_s);
        Log::write(text);
        // The album as the program knows it must stay what the player holds.
        if (!create) {
            // An existing album is shared with m_albums, so the tracks put in above must be taken
            // out again. A new album needs no such step: it is not in the list yet and goes away
            // with `found`.
            for (const std::shared_ptr<Track>& track : tracks)
                found->deleteTrackWithID(track->itemID());
            found->setState(Playlist::StateUnchanged);
        }
        return failure(couldNot, text);
    }
    found->setState(Playlist::StateUnchanged);
    found->setAlbumID(albumID);
    // A new album enters the list only once the player has accepted it; an existing one is there
    // already.
    if (create)
        m_albums->push_back(found);
    album = std::move(found);
    return nullptr;
}

// Takes a retagged track out of the albums it no longer belongs to and puts it in the one its new
// tag names. If track 7 goes from "Blue" to "Red", a "Blue" holding 7 and 9 is rewritten with 9
// alone, while a "Blue" holding just 7 is deleted. Both arguments must be non-null. A null return
// means nothing failed, also when the two names differ only in case and there is nothing to do.
std::shared_ptr<NJBTransactionResult> NJB::moveTrackToAlbum(const std::shared_ptr<Track>& track,
                                                            const std::shared_ptr<Track>& from) {
    std::lock_guard lock(m_libraryLock);
    const QString name = track->album();
    if (!m_connected.load() || !m_backend->hasAlbums() ||
        name.compare(from->album(), Qt::CaseInsensitive) == 0)
        return nullptr;
    const quint32 id = track->itemID();
    if (!m_albums)
        downloadAlbumList();
    if (!m_albums)
        return failure(
            QCoreApplication::translate("NJB", "The album \"%1\" could not be updated").arg(from->album()),
            QCoreApplication::translate("NJB", "The albums could not be read."));
    // Membership is decided by item ID, not by object, because the album's entries need not be the
    // same Track objects as the one edited.
    const auto holdsTrack = [id](const Album& album) {
        return std::any_of(
            album.tracks().begin(), album.tracks().end(),
            [id](const std::shared_ptr<Track>& entry) { return entry && entry->itemID() == id; });
    };
    // The loop runs over a copy, because its body can erase from m_albums or reset it. The copy
    // also keeps `album` valid after the erase.
    for (const std::shared_ptr<Album>& album : AlbumList(*m_albums)) {
        if (!album || album->name().compare(name, Qt::CaseInsensitive) == 0 || !holdsTrack(*album))
            continue;
        Log::write(u"moving track with id %1 out of album %2"_s.arg(id).arg(album->name()));
        const QString couldNot =
            QCoreApplication::translate("NJB", "The album \"%1\" could not be updated").arg(album->name());
        album->deleteTrackWithID(id);
        clearErrors();
        QString text;
        bool written = false;
        // An album that still has tracks is written back with the fields built from the old
        // record; one that lost its last track is deleted from the player instead of being stored
        // empty.
        if (album->trackCount() > 0) {
            quint32 albumID = album->albumID();
            written = m_backend->writeAlbum(album->mtpAlbumFields(*from), false, albumID, text);
        } else {
            Log::write(u"deleting empty album with id %1"_s.arg(album->albumID()));
            written = m_backend->deleteAlbum(album->albumID());
            if (written)
                std::erase(*m_albums, album);
            else
                text = QCoreApplication::translate("NJB", "The player still holds the emptied album.");
        }
        album->setState(Playlist::StateUnchanged);
        if (!written) {
            Log::write(text);
            // What the player holds of this album is unknown now; it is read again before the next change.
            m_albums.reset();
            if (playerWasLost())
                return failure(couldNot);
            return failure(couldNot, text);
        }
    }
    // With an empty new name, or with album files switched off, the track is only taken out of its
    // old albums.
    if (name.isEmpty() || !m_createAlbumFiles.load())
        return nullptr;
    // m_albums is still set here, as each failure in the loop returned. A track the target album
    // already holds is not added a second time.
    if (const std::shared_ptr<Album> taking = albumNamed(*m_albums, name); taking && holdsTrack(*taking))
        return nullptr;
    std::shared_ptr<Album> album;
    std::shared_ptr<NJBTransactionResult> failed = addTrackToAlbum(track, name, album);
    // After a failed addition the cached list is dropped, so the next album change reads the
    // player again.
    if (failed)
        m_albums.reset();
    return failed;
}

// Writes the albums collected during a batch of uploads, one write for each entry. A failed entry
// does not stop the rest: its message goes to `failed`, its reason to `details`, and both are
// joined in the final result. Each entry needs at least one track, as the first is used for the
// check.
std::shared_ptr<NJBTransactionResult> NJB::updateAlbums(PendingAlbums& albums) {
    std::lock_guard lock(m_libraryLock);
    const std::vector<PendingAlbums::Entry> entries = albums.take();
    if (!entries.empty())
        setStatus(StatusCode::UpdatingAlbums);
    const auto trackNames = [](const std::vector<std::shared_ptr<Track>>& tracks) {
        QStringList names;
        for (const std::shared_ptr<Track>& track : tracks)
            names.push_back(u"'%1'"_s.arg(QFileInfo(track->fullPath()).fileName()));
        return names.join(u", "_s);
    };
    QStringList failed;
    QStringList details;
    qsizetype updated = 0;
    for (const PendingAlbums::Entry& entry : entries) {
        // A batch never outlives its connection: what the next one holds is not what was read.
        std::shared_ptr<NJBTransactionResult> refused =
            m_connected.load() ? refusalFor(entry.tracks.front().get())
                               : NJBTransactionResult::initWithSuccess(
                                     false, QCoreApplication::translate("NJB", "Not connected"));
        std::shared_ptr<Album> album;
        if (!refused)
            refused = addTracksToAlbum(entry.tracks, entry.name, album);
        if (refused) {
            failed.push_back(
                QCoreApplication::translate(
                    "NJB", "The album \"%1\" was not updated; the player holds these tracks without it: %2")
                    .arg(entry.name, trackNames(entry.tracks)));
            details.push_back(refused->resultString() + (refused->extendedErrorString().isEmpty()
                                                             ? QString()
                                                             : u" "_s + refused->extendedErrorString()));
            continue;
        }
        ++updated;
        // `album` is tested separately, since addTracksToAlbum can return null without setting it.
        // The result of the art upload is not looked at, so an album whose art fails still counts
        // as updated.
        if (album && m_uploadAlbumArt.load() && !entry.art.isNull())
            uploadAlbumArt(entry.art, album);
    }
    // The uploads of the batch left the last reading of the disk usage to this step.
    if (m_connected.load())
        updateDiskSpace();
    if (!failed.isEmpty())
        return NJBTransactionResult::initWithSuccess(false, failed.join(u"; "_s), details.join(u"; "_s));
    if (entries.empty())
        return NJBTransactionResult::initWithSuccess(
            true, QCoreApplication::translate("NJB", "No album to update"));
    return NJBTransactionResult::initWithSuccess(
        true, updated == 1 ? QCoreApplication::translate("NJB", "1 album updated")
                           : QCoreApplication::translate("NJB", "%1 albums updated").arg(updated));
}

// Sends the track's picture to the album its tag names. The track is added only when no album of
// that name exists and one has to be created; an existing album just receives the art.
std::shared_ptr<NJBTransactionResult> NJB::uploadAlbumArtForTrack(const std::shared_ptr<Track>& track) {
    std::lock_guard lock(m_libraryLock);
    if (!track || !m_connected.load() || !m_backend->hasAlbums())
        return NJBTransactionResult::initWithSuccess(false);
    if (auto refused = refusalFor(track.get()))
        return refused;
    if (track->album().isEmpty())
        return NJBTransactionResult::initWithSuccess(false, u"Cannot create album for blank album name"_s);
    if (!m_albums)
        downloadAlbumList();
    if (!m_albums)
        return failure(u"Could not add track to album"_s);
    if (std::shared_ptr<Album> album = albumNamed(*m_albums, track->album()))
        return uploadAlbumArt(track->image(), album);
    if (std::shared_ptr<Album> album = addTrack(track, track->album()))
        return uploadAlbumArt(track->image(), album);
    return NJBTransactionResult::initWithSuccess(false, u"Could not add track to album"_s);
}

// Having no picture counts as success, and so does a picture that cannot be made to fit, as art is
// an extra to the album. A failed send is reported.
std::shared_ptr<NJBTransactionResult> NJB::uploadAlbumArt(const QImage& image,
                                                          const std::shared_ptr<Album>& album) {
    std::lock_guard lock(m_libraryLock);
    if (!album)
        return NJBTransactionResult::initWithSuccess(false, u"Cannot upload album art for nil album"_s);
    if (auto refused = refusalFor(album.get()))
        return refused;
    if (image.isNull())
        return NJBTransactionResult::initWithSuccess(true);
    if (!m_connected.load() || !m_backend->hasAlbums())
        return NJBTransactionResult::initWithSuccess(false);

    // The preference's size, within what the player states it takes.
    QSize size(int(m_albumArtWidth.load()), int(m_albumArtHeight.load()));
    DeviceBackend::ArtLimits limits;
    const bool limited = m_backend->albumArtLimits(limits);
    // A limit of 0 leaves that side at the preference: 320x320 with a width limit of 200 and a
    // height limit of 0 gives 200x320.
    if (limited && limits.width > 0)
        size.setWidth(std::min(size.width(), int(limits.width)));
    if (limited && limits.height > 0)
        size.setHeight(std::min(size.height(), int(limits.height)));
    const QByteArray data = fittedJpeg(image, size, limited ? limits.bytes : 0);
    // Read after fittedJpeg, which has put the sides of the encoded picture in `size`.
    const quint32 width = quint32(size.width());
    const quint32 height = quint32(size.height());
    if (data.isEmpty()) {
        Log::write(u"nil data in album art"_s);
        return NJBTransactionResult::initWithSuccess(true);
    }
    Log::write(u"Sending album art of %1 bytes"_s.arg(data.size()));

    clearErrors();
    QByteArray sent = data;
    if (!m_backend->sendAlbumArt(album->albumID(), sent, width, height)) {
        const QString text = njbErrorString();
        Log::write(u"Could not send representative sample data"_s);
        Log::write(text);
        return failure(u"Could not send representative sample data"_s, text);
    }
    return NJBTransactionResult::initWithSuccess(true);
}

// Draws the picture as large as it fits into exactly `size`, centred, with the uncovered part left
// transparent. Smaller pictures are enlarged. A null image or an empty size gives a null image.
QImage NJB::imageByScalingProportionallyToSize(const QImage& image, const QSize& size) {
    if (image.isNull() || size.isEmpty())
        return QImage();
    const float w = float(image.width());
    const float h = float(image.height());
    const float tw = float(size.width());
    const float th = float(size.height());
    QRectF target(0, 0, tw, th);
    if (w != tw || h != th) {
        const float wf = tw / w;
        const float hf = th / h;
        // The smaller factor keeps the whole picture inside. For 200x100 into 100x100 the factors
        // are 0.5 and 1, so it is drawn as 100x50 with y at 25.
        const float factor = wf < hf ? wf : hf;
        const float drawnWidth = w * factor;
        const float drawnHeight = h * factor;
        float x = 0;
        float y = 0;
        if (wf < hf)
            y = (th - drawnHeight) * 0.5f;
        else if (wf > hf)
            x = (tw - drawnWidth) * 0.5f;
        target = QRectF(x, y, drawnWidth, drawnHeight);
    }
    QImage scaled(size, QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull())
        return QImage();
    // A new QImage has undefined pixels, so the margins must be filled before drawing.
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.end();
    return scaled;
}
