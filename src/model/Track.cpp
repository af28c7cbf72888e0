#include "model/Track.h"

#include "model/FilesizeFormatter.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Taken by value, so that a text made for the track is moved in rather than shared and dropped.
QString textOrEmpty(QString&& text) {
    return text.isNull() ? u""_s : std::move(text);
}

constexpr qint64 kItcHeaderSize = 492;
// Album art is never this large; the limit keeps a forged size in the image header from taking all memory.
constexpr int kArtAllocationLimitMB = 64;
// Far above any artwork file iTunes writes.
constexpr qint64 kItcFileSizeLimit = 16 * 1024 * 1024;
} // namespace

Track::Track()
    : m_title(u""_s)
    , m_album(u""_s)
    , m_artist(u""_s)
    , m_genre(u""_s)
    , m_fullPath(u""_s)
    , m_itcFilePath(u""_s) {
    setFileType(FileTypeUndefinedAudio);
}

std::shared_ptr<Track> Track::initWithTrack(const Track& other) {
    // The copy constructor is deleted, so a copy starts as a default track and takes its values
    // through the setters.
    auto track = std::make_shared<Track>();
    track->setValuesToTrack(other);
    return track;
}

std::shared_ptr<Track> Track::duplicate() const {
    auto copy = std::make_shared<Track>();
    static_cast<MyItem&>(*copy) = *this;
    copy->m_title = m_title;
    copy->m_album = m_album;
    copy->m_artist = m_artist;
    copy->m_genre = m_genre;
    copy->m_filename = m_filename;
    copy->m_fullPath = m_fullPath;
    copy->m_length = m_length;
    copy->m_trackNumber = m_trackNumber;
    copy->m_year = m_year;
    copy->m_rating = m_rating;
    copy->m_bitrate = m_bitrate;
    copy->m_filesize = m_filesize;
    if (m_image)
        copy->m_image = std::make_unique<QImage>(*m_image);
    copy->m_itcFilePath = m_itcFilePath;
    copy->m_dateAdded = m_dateAdded;
    return copy;
}

void Track::setValuesToTrack(const Track& other) {
    setTitle(other.title());
    setArtist(other.artist());
    setAlbum(other.album());
    setGenre(other.genre());
    setFilename(other.filename());
    setFullPath(other.fullPath());
    setTrackNumber(other.trackNumber());
    setYear(other.year());
    setFilesize(other.filesize());
    setBitrate(other.bitrate());
    setUseCount(other.useCount());
    setLength(other.length());
    setFileType(other.fileType());
    setItemID(other.itemID());
    setImage(other.image());
    setItcFilePath(other.itcFilePath());
}

void Track::setTitle(QString title) {
    m_title = textOrEmpty(std::move(title));
}

void Track::setAlbum(QString album) {
    m_album = textOrEmpty(std::move(album));
}

void Track::setArtist(QString artist) {
    m_artist = textOrEmpty(std::move(artist));
}

void Track::setGenre(QString genre) {
    m_genre = textOrEmpty(std::move(genre));
}

void Track::setFilename(QString filename) {
    m_filename = textOrEmpty(std::move(filename));
}

void Track::setFullPath(QString fullPath) {
    m_fullPath = textOrEmpty(std::move(fullPath));
}

void Track::setItcFilePath(QString itcFilePath) {
    m_itcFilePath = textOrEmpty(std::move(itcFilePath));
}

void Track::setImage(const QImage& image) {
    // A null image drops the held art, after which image() falls back on the cache file if a path
    // is set.
    if (image.isNull())
        m_image.reset();
    else
        m_image = std::make_unique<QImage>(image);
}

QImage Track::image() const {
    if (m_image)
        return *m_image;
    if (m_itcFilePath.isEmpty())
        return {};
    // The decoded image is not kept, so each call reads the file again; callers that need it
    // repeatedly should hold on to the result.
    return imageFromItcFile(m_itcFilePath);
}

QImage Track::imageFromItcFile(const QString& path) {
    // Only a regular file of the size art can have: a pipe would wait for ever, a device never end, and a
    // huge file cost its size for a small picture. Opened without waiting, and checked once open, so that
    // nothing put in its place meanwhile is read either.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    const bool regular = ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode);
    const int fd = regular ? ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kItcFileSizeLimit) {
        if (fd >= 0)
            ::close(fd);
        Log::write(u"cannot read itc file %1"_s.arg(path));
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Log::write(u"cannot read itc file %1"_s.arg(path));
        return {};
    }
    const QByteArray data = file.read(kItcFileSizeLimit);
    if (file.error() != QFileDevice::NoError) {
        Log::write(u"cannot read itc file %1"_s.arg(path));
        return {};
    }
    return imageFromItcData(data);
}

QImage Track::imageFromItcData(const QByteArray& data) {
    // At least one byte must follow the header: 492 bytes give a null image, 493 are passed on to
    // the decoder. This also keeps the size below from going negative.
    if (data.size() <= kItcHeaderSize)
        return {};
    // fromRawData makes a view without copying, so data must outlive the decoding; the returned
    // QImage does not refer to those bytes.
    return decodeArt(
        QByteArray::fromRawData(data.constData() + kItcHeaderSize, data.size() - kItcHeaderSize));
}

QImage Track::decodeArt(const QByteArray& encoded) {
    // QBuffer wants a pointer to a non-const array, hence the local copy, which must outlive both
    // buffer and reader.
    QByteArray bytes = encoded;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Has to be set before read(), which then answers a null image for a bitmap that would need
    // more than this many megabytes.
    reader.setAllocationLimit(kArtAllocationLimitMB);
    return reader.read();
}

QString Track::lengthString(quint32 seconds) {
    // Laid out as a time of day, so 24 hours and more wrap around.
    const quint32 inDay = seconds % 86400;
    const quint32 hours = inDay / 3600;
    const quint32 minutes = inDay / 60 % 60;
    const quint32 secs = inDay % 60;
    // Tests the full length, not the wrapped one: 3599 gives "59:59" and 3725 gives "01:02:05",
    // while 86460 wraps to one minute but still shows its hours as "00:01:00".
    if (seconds < 3600)
        return u"%1:%2"_s.arg(minutes, 2, 10, QChar(u'0')).arg(secs, 2, 10, QChar(u'0'));
    return u"%1:%2:%3"_s.arg(hours, 2, 10, QChar(u'0'))
        .arg(minutes, 2, 10, QChar(u'0'))
        .arg(secs, 2, 10, QChar(u'0'));
}

QString Track::lengthString() const {
    return lengthString(m_length);
}

QString Track::filesizeString() const {
    return FilesizeFormatter::filesizeString(m_filesize);
}

QString Track::njbCodec() const {
    // A track whose type is undefined or unknown is reported as MP3, so callers get a codec name
    // even before the type has been settled.
    if (fileType() == FileTypeUndefinedAudio || fileType() == FileTypeUnknown)
        return u"MP3"_s;
    return fileTypeString();
}

bool Track::matchesString(const QString& text) const {
    // One matching field is enough, ignoring case; the filename and path are not searched.
    return m_title.contains(text, Qt::CaseInsensitive) || m_album.contains(text, Qt::CaseInsensitive) ||
           m_artist.contains(text, Qt::CaseInsensitive) || m_genre.contains(text, Qt::CaseInsensitive);
}

int Track::compareUnsignedInts(quint32 a, quint32 b) {
    // Compares instead of subtracting, since an unsigned difference wraps: 0 minus 3000000000
    // would come out as 1294967296, a positive number for the smaller value.
    if (a < b)
        return -1;
    return a > b ? 1 : 0;
}

int Track::compareByLength(const Track& other) const {
    return compareUnsignedInts(m_length, other.m_length);
}

QString Track::description() const {
    // One arg() call, so that a "%" in a title is never taken for a placeholder. The %d fields of the log
    // format show the numbers as signed ones.
    return u"Title: %1, Artist: %2, Album: %3, Genre: %4, Length: %5, Track No: %6, File Type: %7, Filesize: "
           u"%8, "
           "Track ID: %9, Year: %10, Filename: %11, Fullpath: %12"_s.arg(
               m_title, m_artist, m_album, m_genre, lengthString(),
               QString::number(static_cast<qint32>(m_trackNumber)), fileTypeString(), filesizeString(),
               QString::number(static_cast<qint32>(itemID())), QString::number(static_cast<qint32>(m_year)),
               m_filename, m_fullPath);
}
