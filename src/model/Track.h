#pragma once

#include "model/MyItem.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <memory>
#include <vector>

// One music track: on the player, in a local file about to be uploaded, or in the iTunes library.
class Track : public MyItem {
public:
    Track();
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // A new track with other's values, as setValuesToTrack copies them.
    static std::shared_ptr<Track> initWithTrack(const Track& other);
    // A new track with every value of this one; art that lives only in an artwork cache file stays there,
    // unread.
    std::shared_ptr<Track> duplicate() const;
    // Copies everything but the rating and the date added; art found only in other's artwork cache file is
    // decoded and kept in this track's own image. The use count goes with the copy, so that an edited copy
    // written back leaves the player's count as it was.
    void setValuesToTrack(const Track& other);

    QString title() const { return m_title; }
    void setTitle(QString title);
    QString album() const { return m_album; }
    void setAlbum(QString album);
    QString artist() const { return m_artist; }
    void setArtist(QString artist);
    QString genre() const { return m_genre; }
    void setGenre(QString genre);
    // Null until first set.
    QString filename() const { return m_filename; }
    void setFilename(QString filename);
    QString fullPath() const { return m_fullPath; }
    void setFullPath(QString fullPath);
    quint32 length() const { return m_length; }
    void setLength(quint32 length) { m_length = length; }
    quint32 trackNumber() const { return m_trackNumber; }
    void setTrackNumber(quint32 trackNumber) { m_trackNumber = trackNumber; }
    quint32 year() const { return m_year; }
    void setYear(quint32 year) { m_year = year; }
    quint64 filesize() const { return m_filesize; }
    void setFilesize(quint64 filesize) { m_filesize = filesize; }
    // Bits per second as the player keeps it; 0 where it keeps none.
    quint32 bitrate() const { return m_bitrate; }
    void setBitrate(quint32 bitrate) { m_bitrate = bitrate; }
    // The album art held by the track, or else the art decoded afresh from its artwork cache file.
    QImage image() const;
    void setImage(const QImage& image);
    // Whether image() answers without reading the artwork file.
    bool holdsImage() const { return m_image != nullptr || m_itcFilePath.isEmpty(); }
    QString itcFilePath() const { return m_itcFilePath; }
    void setItcFilePath(QString itcFilePath);
    QDateTime dateAdded() const { return m_dateAdded; }
    void setDateAdded(const QDateTime& dateAdded) { m_dateAdded = dateAdded; }
    qint32 rating() const { return m_rating; }
    void setRating(qint32 rating) { m_rating = rating; }
    // How often the player has played the track, where it counts; 0 where it keeps no count.
    quint32 useCount() const { return m_useCount; }
    void setUseCount(quint32 useCount) { m_useCount = useCount; }

    QString lengthString() const;
    static QString lengthString(quint32 seconds);
    QString filesizeString() const;
    QString njbCodec() const;
    bool matchesString(const QString& text) const override;
    int compareByLength(const Track& other) const;
    static int compareUnsignedInts(quint32 a, quint32 b);
    void fileTypeFromExtension() { MyItem::fileTypeFromExtension(m_fullPath); }
    using MyItem::fileTypeFromExtension;
    QString description() const override;

    // The image stored in an iTunes artwork cache file: the bytes after its 492-byte header. Null when the
    // bytes do not decode; a file that cannot be read is logged.
    static QImage imageFromItcFile(const QString& path);
    static QImage imageFromItcData(const QByteArray& data);
    // Decodes album art of any format, refusing bitmaps larger than album art ever is.
    static QImage decodeArt(const QByteArray& encoded);

private:
    QString m_title;
    QString m_album;
    QString m_artist;
    QString m_genre;
    QString m_filename;
    QString m_fullPath;
    quint32 m_length = 0;
    quint32 m_trackNumber = 0;
    quint32 m_year = 0;
    qint32 m_rating = 0;
    quint32 m_bitrate = 0;
    quint32 m_useCount = 0;
    quint64 m_filesize = 0;
    // Held apart: a player's list has tens of thousands of tracks and none of them holds art.
    std::unique_ptr<QImage> m_image;
    QString m_itcFilePath;
    QDateTime m_dateAdded;
};

using TrackList = std::vector<std::shared_ptr<Track>>;
