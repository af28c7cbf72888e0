/*
 * Feeds arbitrary bytes to the tag reader from memory. Each input is sniffed for its container
 * first, and only a recognised one goes on to AudioFileTagger::readTags, together with the
 * container found. The seeds are encoded by ffmpeg in a temporary folder, which happens only when
 * seeds are to be written, so ordinary fuzzing does not need ffmpeg.
 */
#include "FuzzSupport.h"
#include "TagFixtures.h"
#include "tags/AudioFileTagger.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <tbytevectorstream.h>

using namespace Qt::StringLiterals;

// The seeds are short songs of each container, encoded by ffmpeg with tags and, where it can, art.
FuzzSeeds fuzzSeeds() {
    QTemporaryDir dir;
    const QString cover = dir.filePath(u"cover.png"_s);
    QImage art(8, 6, QImage::Format_ARGB32);
    art.fill(Qt::blue);
    art.save(cover, "PNG");
    // The title holds a non-ASCII letter and the track number carries a total, so both forms occur
    // in the seeds.
    const QStringList tags = {u"-ac"_s,         u"1"_s,         u"-metadata"_s,
                              u"title=Tïtle"_s, u"-metadata"_s, u"date=2001-05-03"_s,
                              u"-metadata"_s,   u"track=3/12"_s};
    // The cover is the second input, hence 1:v beside the tone's 0:a. The attached_pic disposition
    // marks it as cover art instead of a video track.
    const QStringList withArt = {
        u"-i"_s,   cover,     u"-map"_s,           u"0:a"_s,         u"-map"_s, u"1:v"_s,
        u"-c:v"_s, u"copy"_s, u"-disposition:v"_s, u"attached_pic"_s};
    const std::pair<const char*, QStringList> songs[] = {
        {"song.flac", withArt + QStringList{u"-c:a"_s, u"flac"_s}},
        {"song.ogg", {u"-c:a"_s, u"libvorbis"_s}},
        {"song.opus", {u"-c:a"_s, u"libopus"_s}},
        {"aac.m4a", withArt + QStringList{u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"16k"_s}},
        {"alac.m4a", withArt + QStringList{u"-c:a"_s, u"alac"_s}},
    };
    FuzzSeeds seeds;
    for (const auto& [name, args] : songs) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        // One failed encoding ends the program before any seed is written, since the caller writes
        // only after the whole list is returned.
        if (!TagFixtures::ffmpegTone(0.2, args + tags, path)) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", name);
            std::exit(1);
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        seeds.emplace_back(name, file.readAll());
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Wraps the input without copying it, so data must outlive the buffer, which it does within
    // this call.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const AudioFormat::Container container = AudioFormat::sniff(buffer);
    if (container == AudioFormat::Container::Unknown)
        return 0;
    TagLib::ByteVectorStream stream(
        TagLib::ByteVector(reinterpret_cast<const char*>(data), static_cast<unsigned int>(size)));
    Track track;
    AudioFileTagger::readTags(stream, container, track);
    return 0;
}
