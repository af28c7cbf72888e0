/*
 * Makes a short tagged audio file in two passes. The first encodes a 440 Hz tone: float samples
 * are computed frame by frame, converted to the encoder's own sample format, encoded, and written
 * through the muxer. The second pass reopens the finished file with TagLib to set the tags, so it
 * runs only once the encoder has closed the file. Failures travel as text, and a null string means
 * success.
 */
#include "AudioFixtures.h"

#include <QBuffer>
#include <QFile>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/tag.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace AudioFixtures {

namespace {

// The result is never null, which matters because a null string stands for success in the callers.
// A failed step reads like "open encoder: Invalid argument".
QString avFailed(const char* step, int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return u"%1: %2"_s.arg(QLatin1StringView(step), QString::fromLocal8Bit(text));
}

QString encode(const QByteArray& path, const Song& song, double seconds) {
    const AVCodec* codec = avcodec_find_encoder_by_name(song.encoder);
    if (!codec)
        return u"no encoder %1"_s.arg(QLatin1StringView(song.encoder));
    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVFormatContext* out = nullptr;
    SwrContext* swr = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    QString error;
    // Keeps only the first failure, so a later one cannot hide its cause. The stored text also
    // serves as the stop flag: the sample loop and drain both end once it is set.
    auto check = [&](const char* step, int answer) {
        if (answer < 0 && error.isNull())
            error = avFailed(step, answer);
        return answer >= 0;
    };
    // One frame sent may yield no packet or several, so this reads until the encoder wants more
    // input (EAGAIN) or has given its last packet after the flush (EOF). Neither counts as a
    // failure.
    auto drain = [&](AVStream* stream) {
        while (error.isNull()) {
            const int got = avcodec_receive_packet(c, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            if (!check("receive", got))
                return;
            // The encoder counts in samples, but the muxer may have replaced the stream's time
            // base while writing the header. Without rescaling, the song's length would come out
            // wrong.
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = 0;
            // The muxer takes over the packet's data and leaves the packet blank, so the same
            // packet can be filled again on the next round.
            check("write", av_interleaved_write_frame(out, packet));
        }
    };
    // Runs once; a break from any step lands at the shared cleanup below.
    do {
        // Takes the first format the encoder lists, so nothing here depends on the codec; the
        // resampler turns the float tone into it.
        c->sample_fmt = codec->sample_fmts[0];
        // Opus does not take 44100 Hz, hence its own rate.
        c->sample_rate = std::string_view(song.encoder) == "libopus" ? 48000 : 44100;
        av_channel_layout_default(&c->ch_layout, 2);
        c->time_base = {1, c->sample_rate};
        c->bit_rate = 96000;
        if (!check("alloc output",
                   avformat_alloc_output_context2(&out, nullptr, song.muxer, path.constData())))
            break;
        // Containers such as MP4 keep the codec's setup data in their header instead of in the
        // packets. The encoder must know this before it is opened.
        if (out->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (!check("open encoder", avcodec_open2(c, codec, nullptr)))
            break;
        AVStream* stream = avformat_new_stream(out, nullptr);
        if (!stream || !check("parameters", avcodec_parameters_from_context(stream->codecpar, c)))
            break;
        stream->time_base = c->time_base;
        if (!check("open file", avio_open(&out->pb, path.constData(), AVIO_FLAG_WRITE)) ||
            !check("header", avformat_write_header(out, nullptr)))
            break;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (!check("resampler",
                   swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo,
                                       AV_SAMPLE_FMT_FLT, c->sample_rate, 0, nullptr)) ||
            !check("resampler", swr_init(swr)))
            break;
        // Encoders that accept frames of any length report 0 here; 1024 is then used.
        const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
        // Counted in samples per channel: 2 seconds at 44100 Hz give 88200, which in frames of
        // 1024 is 86 full ones and a last one of 136.
        const auto total = std::int64_t(seconds * c->sample_rate);
        std::vector<float> samples(std::size_t(frameSize) * 2);
        for (std::int64_t done = 0; done < total && error.isNull();) {
            const int count = int(std::min<std::int64_t>(frameSize, total - done));
            // The phase comes from the position in the whole song, not in the frame, so the tone
            // runs on without a click at frame borders. Left and right get the same value.
            for (int i = 0; i < count; ++i)
                samples[std::size_t(2 * i)] = samples[std::size_t(2 * i + 1)] =
                    0.3f * float(std::sin(2 * M_PI * 440.0 * double(done + i) / c->sample_rate));
            // The encoder may still hold the previous buffer, so each round drops this reference
            // and allocates a new one. Unref also clears the fields, and av_frame_get_buffer needs
            // format, sample count and layout to size the buffer, so they are set again first.
            av_frame_unref(frame);
            frame->nb_samples = count;
            frame->format = c->sample_fmt;
            frame->sample_rate = c->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
            if (!check("frame", av_frame_get_buffer(frame, 0)))
                break;
            const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(samples.data())};
            if (!check("convert", swr_convert(swr, frame->data, count, in, count)))
                break;
            // The time base is one sample, so the number of samples already sent is the timestamp.
            frame->pts = done;
            done += count;
            if (check("send", avcodec_send_frame(c, frame)))
                drain(stream);
        }
        // A null frame tells the encoder that input has ended; the packets it held back come out
        // in this last drain.
        if (error.isNull() && check("flush", avcodec_send_frame(c, nullptr)))
            drain(stream);
        if (error.isNull())
            check("trailer", av_write_trailer(out));
    } while (false);
    // Freeing the format context does not close the file, so this comes first, while the handle
    // can still be reached. It also gets the last bytes to disk before TagLib opens the file.
    if (out && out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    swr_free(&swr);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return error;
}

} // namespace

QString writeSong(const QString& path, const Song& song, double seconds, const Tags& tags) {
    av_log_set_level(AV_LOG_ERROR);
    const QByteArray local = QFile::encodeName(path);
    if (QString error = encode(local, song, seconds); !error.isNull())
        return error;
    // The false skips reading audio properties; only the tag is needed here.
    TagLib::FileRef ref(local.constData(), false);
    if (ref.isNull() || !ref.tag())
        return u"TagLib cannot open %1"_s.arg(path);
    auto text = [](const QString& value) {
        return TagLib::String(value.toStdString(), TagLib::String::UTF8);
    };
    ref.tag()->setTitle(text(tags.title));
    ref.tag()->setArtist(text(tags.artist));
    ref.tag()->setAlbum(text(tags.album));
    ref.tag()->setGenre(text(tags.genre));
    ref.tag()->setTrack(tags.track);
    ref.tag()->setYear(tags.year);
    // The cast succeeds only for FLAC files, so art given for another format is ignored.
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file()); flac && !tags.art.isNull()) {
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        tags.art.save(&buffer, "JPEG");
        auto* picture = new TagLib::FLAC::Picture;
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType("image/jpeg");
        picture->setWidth(tags.art.width());
        picture->setHeight(tags.art.height());
        picture->setData(TagLib::ByteVector(jpeg.constData(), unsigned(jpeg.size())));
        // The file object takes ownership of the picture, so it is not deleted here.
        flac->addPicture(picture);
    }
    return ref.save() ? QString() : u"TagLib cannot save %1"_s.arg(path);
}

} // namespace AudioFixtures
