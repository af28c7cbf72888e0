/*
 * Maps file-type codes to display texts and file extensions through one table in which a row's
 * position is its code. The text lookup indexes the table directly, while the extension lookup
 * scans it and answers the position of the match, so both depend on the row order. The remaining
 * functions are the defaults that item classes override and the log line for the header's list
 * template.
 */
#include "model/MyItem.h"

#include "platform/Log.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {
// Extension slots that a row does not list are null, and the scan skips them.
struct FileTypeEntry {
    const char* text; // null: the code has no text
    std::array<const char*, 3> extensions;
};

// The order must agree with FileTypeCode in the header, for example FLAC in row 31. A row put in
// or taken out shifts every code after it.
constexpr std::array<FileTypeEntry, 44> kFileTypes{{
    {"WAV", {"WAV", nullptr}},
    {"MP3", {"MP3", nullptr}},
    {"WMA", {"WMA", nullptr}},
    {"OGG", {"OGG", "OGA", "OPUS"}}, // MTP files Vorbis and Opus alike as Ogg
    {"AA", {"AA", nullptr}},
    {"MP4", {"MP4", "M4A"}},
    {"UNKNOWN", {nullptr, nullptr}},
    {"WMV", {"WMV", nullptr}},
    {"AVI", {"AVI", nullptr}},
    {"MPEG", {"MPG", "MPEG"}},
    {"ASF", {"ASF", nullptr}},
    {"QT", {"QT", nullptr}},
    {"UNKNOWN", {nullptr, nullptr}},
    {"JPEG", {"JPG", "JPEG"}},
    {"JFIF", {"JFIF", nullptr}},
    {"TIFF", {"TIF", "TIFF"}},
    {"BMP", {"BMP", nullptr}},
    {"GIF", {"GIF", nullptr}},
    {"PICT", {"PICT", nullptr}},
    {"PNG", {"PNG", nullptr}},
    {"VCAL1", {nullptr, nullptr}},
    {"VCAL2", {nullptr, nullptr}},
    {"VCARD2", {nullptr, nullptr}},
    {"VCARD3", {nullptr, nullptr}},
    {"WINDOWSIMAGEFORMAT", {nullptr, nullptr}},
    {"EXE", {"EXE", nullptr}},
    {"TXT", {"TXT", nullptr}},
    {"HTML", {"HTM", "HTML"}},
    {"firmware", {nullptr, nullptr}},
    {"AAC", {"AAC", nullptr}},
    {"Mediacard", {nullptr, nullptr}},
    {"FLAC", {"FLAC", nullptr}},
    {"MP2", {"MP2", nullptr}},
    {"M4A", {nullptr, nullptr}}, // "m4a" files are filed as MP4 (code 5)
    {"DOC", {"DOC", nullptr}},
    {"XML", {"XML", nullptr}},
    {"XLS", {"XLS", nullptr}},
    {"PPT", {"PPT", nullptr}},
    {"MHT", {"MHT", nullptr}},
    {"JP2", {"JP2", nullptr}},
    {"JPX", {"JPX", nullptr}},
    {nullptr, {nullptr, nullptr}}, // album object
    {nullptr, {nullptr, nullptr}}, // playlist object
    {"UNKNOWN", {nullptr, nullptr}},
}};
} // namespace

QString MyItem::textForFileType(qint32 code) {
    // Codes can come from outside the table, so the range is checked while the value is still
    // signed, before it becomes an index.
    if (code < 0 || code >= static_cast<qint32>(kFileTypes.size()))
        return {};
    const char* text = kFileTypes[static_cast<std::size_t>(code)].text;
    return text ? QString::fromLatin1(text) : QString();
}

QString MyItem::fileTypeString(qint32 code) {
    QString text = textForFileType(code);
    // Null, not empty, means that there is no text; the album and playlist codes 41 and 42 end
    // here as well as codes outside the table.
    if (text.isNull())
        Log::write(u"invalid libmtp file type %1"_s.arg(code));
    return text;
}

QString MyItem::fileTypeString() const {
    return fileTypeString(m_fileType);
}

qint32 MyItem::fileTypeForPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    // Without a slash lastIndexOf gives -1, so the name starts at 0. Looking for the dot in the
    // name alone keeps "/a.b/song" from getting the extension "b/song".
    const QStringView name = QStringView(path).mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return FileTypeUnknown;
    const QStringView extension = name.mid(dot + 1);
    if (extension.isEmpty())
        return FileTypeUnknown;
    // The lowest matching code wins. "/Music/a.m4a" matches the second extension of row 5 and so
    // becomes FileTypeMP4.
    for (std::size_t code = 0; code < kFileTypes.size(); ++code) {
        for (const char* candidate : kFileTypes[code].extensions) {
            if (candidate && extension.compare(QLatin1StringView(candidate), Qt::CaseInsensitive) == 0)
                return static_cast<qint32>(code);
        }
    }
    return FileTypeUnknown;
}

// Replaces the current code even when nothing matches; the item then becomes FileTypeUnknown.
void MyItem::fileTypeFromExtension(const QString& path) {
    m_fileType = fileTypeForPath(path);
}

bool MyItem::matchesString(const QString&) const {
    return true;
}

QString MyItem::description() const {
    return {};
}

// Lets the replaceObject template log without the header having to include the log.
void ItemListDetail::logReplaceNotFound() {
    Log::write(u"replaceObject:withObject: object to replace not found!"_s);
}
