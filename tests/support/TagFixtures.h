#pragma once

// Small audio files built in memory, for the tag tests, the fuzz seeds and the benchmarks.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace TagFixtures {

inline void put16(QByteArray& out, quint16 v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

inline void put32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put64(QByteArray& out, quint64 v) {
    put32(out, static_cast<quint32>(v));
    put32(out, static_cast<quint32>(v >> 32));
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The canonical 44-byte header of a PCM WAV file, followed by no samples.
inline QByteArray wavHeader(quint32 bytesPerSecond, quint32 dataSize) {
    QByteArray out("RIFF");
    put32(out, 36 + dataSize);
    out.append("WAVEfmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, 2);
    put32(out, 44100);
    put32(out, bytesPerSecond);
    put16(out, 4);
    put16(out, 16);
    out.append("data");
    put32(out, dataSize);
    return out;
}

// A RIFF chunk with its pad byte; declaredSize, when not negative, stands in the size field instead of the
// body's size.
inline QByteArray riffChunk(const char* id, const QByteArray& body, qint64 declaredSize = -1) {
    QByteArray out(id, 4);
    put32(out, declaredSize < 0 ? static_cast<quint32>(body.size()) : static_cast<quint32>(declaredSize));
    out.append(body);
    if (body.size() % 2 != 0)
        out.append('\0');
    return out;
}

// The body of a PCM fmt chunk: 16-bit stereo at 44.1 kHz, whatever byte rate is asked for.
inline QByteArray fmtBody(quint32 bytesPerSecond) {
    QByteArray out;
    put16(out, 1);
    put16(out, 2);
    put32(out, 44100);
    put32(out, bytesPerSecond);
    put16(out, 4);
    put16(out, 16);
    return out;
}

inline QByteArray riffWave(std::initializer_list<QByteArray> chunks) {
    QByteArray body("WAVE");
    for (const QByteArray& c : chunks)
        body.append(c);
    QByteArray out("RIFF");
    put32(out, static_cast<quint32>(body.size()));
    out.append(body);
    return out;
}

// Encodes seconds of a 440 Hz tone into out with ffmpeg; args pick codec, container options and tags.
inline bool ffmpegTone(double seconds, const QStringList& args, const QString& out) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString source = QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(seconds);
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                              QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source} +
                      args + QStringList{out});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0 && QFile::exists(out);
}

// Constant-bitrate MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) of silence; TagLib reads about
// frames * 417 * 8 / 128000 seconds.
inline QByteArray mp3Frames(int frames) {
    QByteArray frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x00';
    QByteArray out;
    out.reserve(frame.size() * frames);
    for (int i = 0; i < frames; ++i)
        out.append(frame);
    return out;
}

namespace Asf {

using Guid = std::initializer_list<unsigned char>;
inline const Guid kHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
inline const Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
inline const Guid kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                       0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
inline const Guid kContentDescription = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
inline const Guid kExtendedContentDescription = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                                 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
inline const Guid kAudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
inline const Guid kData = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

inline void putGuid(QByteArray& out, Guid guid) {
    for (unsigned char b : guid)
        out.append(static_cast<char>(b));
}

// UTF-16LE with a terminating zero unit, as ASF stores its texts.
inline QByteArray utf16(const QString& text) {
    QByteArray out;
    for (QChar c : text)
        put16(out, c.unicode());
    put16(out, 0);
    return out;
}

inline QByteArray object(Guid guid, const QByteArray& body) {
    QByteArray out;
    putGuid(out, guid);
    put64(out, 24 + static_cast<quint64>(body.size()));
    out.append(body);
    return out;
}

inline QByteArray fileProperties(quint64 playDuration100ns, bool broadcast = false) {
    QByteArray body(16, '\x11'); // file id
    put64(body, 0);              // file size
    put64(body, 0);              // creation date
    put64(body, 1);              // data packets
    put64(body, playDuration100ns);
    put64(body, playDuration100ns); // send duration
    put64(body, 0);                 // preroll
    put32(body, broadcast ? 1 : 2);
    put32(body, 3200);
    put32(body, 3200);
    put32(body, 128000);
    return object(kFileProperties, body);
}

// An audio stream (WMA 2) as TagLib's reader expects one.
inline QByteArray streamProperties() {
    QByteArray format;
    put16(format, 0x0161); // codec
    put16(format, 2);      // channels
    put32(format, 44100);
    put32(format, 16000); // bytes per second
    put16(format, 3200);
    put16(format, 16);
    put16(format, 0);
    QByteArray body;
    putGuid(body, kAudioMedia);
    body.append(QByteArray(16, '\0')); // error correction type
    put64(body, 0);
    put32(body, static_cast<quint32>(format.size()));
    put32(body, 0);
    put16(body, 1);
    put32(body, 0);
    body.append(format);
    return object(kStreamProperties, body);
}

inline QByteArray contentDescription(const QByteArray& title, const QByteArray& author) {
    QByteArray body;
    put16(body, static_cast<quint16>(title.size()));
    put16(body, static_cast<quint16>(author.size()));
    put16(body, 0);
    put16(body, 0);
    put16(body, 0);
    body.append(title);
    body.append(author);
    return object(kContentDescription, body);
}

struct Descriptor {
    QString name;
    quint16 type; // 0 text, 3 32-bit number
    QByteArray value;
};

inline Descriptor text(const QString& name, const QString& value) {
    return {name, 0, utf16(value)};
}

inline Descriptor number(const QString& name, quint32 value) {
    QByteArray bytes;
    put32(bytes, value);
    return {name, 3, bytes};
}

inline QByteArray extendedContentDescription(std::initializer_list<Descriptor> descriptors) {
    QByteArray body;
    put16(body, static_cast<quint16>(descriptors.size()));
    for (const Descriptor& d : descriptors) {
        const QByteArray name = utf16(d.name);
        put16(body, static_cast<quint16>(name.size()));
        body.append(name);
        put16(body, d.type);
        put16(body, static_cast<quint16>(d.value.size()));
        body.append(d.value);
    }
    return object(kExtendedContentDescription, body);
}

// A header object holding objects; objectCount overrides the count when it is not negative.
inline QByteArray header(std::initializer_list<QByteArray> objects, qint64 objectCount = -1) {
    QByteArray body;
    for (const QByteArray& o : objects)
        body.append(o);
    QByteArray out;
    putGuid(out, kHeader);
    put64(out, 30 + static_cast<quint64>(body.size()));
    put32(out, objectCount < 0 ? static_cast<quint32>(objects.size()) : static_cast<quint32>(objectCount));
    out.append('\x01');
    out.append('\x02');
    out.append(body);
    return out;
}

// A data object with some packets' worth of zeros after the header, as a real file has.
inline QByteArray dataObject(int bytes) {
    QByteArray body(16, '\0');
    put64(body, 1);
    put16(body, 0x0101);
    body.append(QByteArray(bytes, '\0'));
    return object(kData, body);
}

} // namespace Asf
} // namespace TagFixtures
