/*
 * Turns one audio file into a tagged MP3: FFmpeg decodes and resamples the source, a FIFO cuts the
 * samples into encoder frames, and libmp3lame's packets go to a temporary file beside the
 * destination. That file is then opened anew to check its format and length, TagLib writes the
 * tags and reads them back, and a rename puts it in place. Each step reports through a QString,
 * null for success, and a failure skips the steps after it and removes the temporary file. The
 * caller's atomic flag cancels the work: FFmpeg polls it while reading the source, and the code
 * tests it between packets and between steps.
 */
#include "tools/AudioConverter.h"

#include "platform/Log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tstring.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// FFmpeg's closing calls take the address of the pointer and null it; here that is the deleter's
// own copy, which is enough because unique_ptr drops its pointer as well.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
// avformat_free_context does not close the file behind pb, so that goes first. After a successful
// run pb is already null and only the context is left to free.
struct OutputCloser {
    void operator()(AVFormatContext* context) const {
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct FifoFree {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFree>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoFree>;

QString translated(const char* text) {
    return QCoreApplication::translate("AudioConverter", text);
}

QString avText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// The step and FFmpeg's own reason, as the row shows it.
QString failed(const char* step, int error) {
    // The step arrives as a literal marked with QT_TRANSLATE_NOOP and is translated only here. The
    // two-argument arg() fills both places in one pass, so a percent sign in either text is not
    // taken for a placeholder.
    return QCoreApplication::translate("AudioConverter", "Could not convert: %1 (%2)")
        .arg(translated(step), avText(error));
}

// FFmpeg calls this during blocking input; a 1 makes the pending call give up with an error, which
// run() then reports as a cancellation.
int interrupted(void* flag) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// One row of the table: either vbr is 0 or more and kbps is unused, or vbr is -1 and kbps holds
// the rate.
struct Quality {
    const char* key;
    const char* name;
    int vbr; // LAME's -V level, or -1 for a constant rate
    int kbps;
};
// The rows must stand in the order of the AudioConverter::Quality values, since settingsOf() uses
// the value as an index and qualities() makes values from the indexes.
constexpr Quality kQualities[] = {
    {"mp3-v0", QT_TRANSLATE_NOOP("AudioConverter", "MP3, variable rate V0 (about 245 kb/s)"), 0, 0},
    {"mp3-v2", QT_TRANSLATE_NOOP("AudioConverter", "MP3, variable rate V2 (about 190 kb/s)"), 2, 0},
    {"mp3-v4", QT_TRANSLATE_NOOP("AudioConverter", "MP3, variable rate V4 (about 165 kb/s)"), 4, 0},
    {"mp3-cbr320", QT_TRANSLATE_NOOP("AudioConverter", "MP3, constant 320 kb/s"), -1, 320},
    {"mp3-cbr256", QT_TRANSLATE_NOOP("AudioConverter", "MP3, constant 256 kb/s"), -1, 256},
    {"mp3-cbr192", QT_TRANSLATE_NOOP("AudioConverter", "MP3, constant 192 kb/s"), -1, 192},
    {"mp3-cbr128", QT_TRANSLATE_NOOP("AudioConverter", "MP3, constant 128 kb/s"), -1, 128},
};

const Quality& settingsOf(AudioConverter::Quality quality) {
    return kQualities[std::size_t(quality)];
}

// Goes through UTF-8 in both directions, here and in qtText(), so that writeTags() can compare
// what it reads back with what it wrote.
TagLib::String taglibText(const QString& text) {
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

QString qtText(const TagLib::String& text) {
    return QString::fromStdString(text.to8Bit(true));
}

// One conversion: the decoder's side, the encoder's side and what flows between them.
class Conversion {
public:
    // Keeps a reference to the flag, which must outlive the object. Nothing resets the counters,
    // so one object serves one run.
    Conversion(const std::atomic<bool>& cancel) : m_cancel(cancel) {}

    QString run(const QByteArray& source, const QByteArray& target, const Quality& quality);
    // The length of what went into the encoder, counted after resampling: 441000 samples at 44100
    // Hz are 10 s. It is 0 while there is no encoder.
    double seconds() const { return m_encoder ? double(m_samplesOut) / m_encoder->sample_rate : 0; }

private:
    QString openInput(const QByteArray& source);
    QString openOutput(const QByteArray& target, const Quality& quality);
    QString decoded(AVFrame* frame);
    QString encodeFromFifo(bool all);
    QString sendToEncoder(AVFrame* frame);
    bool stopped() const { return m_cancel.load(); }

    const std::atomic<bool>& m_cancel;
    Input m_input;
    Codec m_decoder;
    int m_stream = -1;
    Output m_output;
    Codec m_encoder;
    // Belongs to m_output and is freed with it.
    AVStream* m_outStream = nullptr;
    Resampler m_resampler;
    // Evens out the block sizes: the resampler delivers as many samples as it likes, while the
    // encoder wants frames of a fixed size.
    Fifo m_fifo;
    // The resampler's output buffer, kept from one call of decoded() to the next and replaced only
    // when it is too small.
    Frame m_converted;
    Packet m_packet{av_packet_alloc()};
    // Samples handed to the encoder so far, which is both the timestamp of the next frame and, at
    // the end, the length.
    int64_t m_samplesOut = 0;
};

QString Conversion::openInput(const QByteArray& source) {
    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), AVERROR(ENOMEM));
    // Set before the file is opened, which is why the context is allocated by hand: opening and
    // probing can then be cancelled too.
    context->interrupt_callback = {interrupted, const_cast<std::atomic<bool>*>(&m_cancel)};
    // On failure avformat_open_input frees the context itself, so m_input takes it over only after
    // success.
    if (int error = avformat_open_input(&context, source.constData(), nullptr, nullptr); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the file cannot be read"), error);
    m_input.reset(context);
    if (int error = avformat_find_stream_info(context, nullptr); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the file's streams cannot be read"), error);
    const AVCodec* decoder = nullptr;
    // Gives the stream's index or a negative error. Asking for audio passes over other streams,
    // such as a cover stored as video.
    m_stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the file holds no audio that can be decoded"),
                      m_stream < 0 ? m_stream : AVERROR_DECODER_NOT_FOUND);
    m_decoder.reset(avcodec_alloc_context3(decoder));
    if (!m_decoder)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), AVERROR(ENOMEM));
    if (int error = avcodec_parameters_to_context(m_decoder.get(), context->streams[m_stream]->codecpar);
        error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be decoded"), error);
    // Tells the decoder the unit of the packets' timestamps, and has to be known before it is
    // opened.
    m_decoder->pkt_timebase = context->streams[m_stream]->time_base;
    if (int error = avcodec_open2(m_decoder.get(), decoder, nullptr); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be decoded"), error);
    // Some files give only a number of channels and not which is which, but the resampler needs a
    // real layout to mix from. Two channels then count as stereo. The number is saved first
    // because uninit clears it.
    if (m_decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = m_decoder->ch_layout.nb_channels;
        av_channel_layout_uninit(&m_decoder->ch_layout);
        av_channel_layout_default(&m_decoder->ch_layout, channels);
    }
    return {};
}

// Needs the opened decoder of openInput(), whose rate, format and channels decide the encoder's
// settings and the resampler's input side.
QString Conversion::openOutput(const QByteArray& target, const Quality& quality) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libmp3lame");
    if (!encoder)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "this FFmpeg has no MP3 encoder"),
                      AVERROR_ENCODER_NOT_FOUND);
    m_encoder.reset(avcodec_alloc_context3(encoder));
    if (!m_encoder)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), AVERROR(ENOMEM));
    AVCodecContext* e = m_encoder.get();
    // Takes the first format the encoder lists; the resampler converts to whichever it is.
    e->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16P;
    // MP3 has the rates of 8 to 48 kHz; anything else (a 96 kHz FLAC) becomes 44.1 kHz.
    e->sample_rate = 44100;
    // The list ends with a zero. A 48000 Hz source finds its own rate and keeps it; without a
    // match, or without a list, 44100 stays.
    for (const int* rate = encoder->supported_samplerates; rate && *rate; ++rate)
        if (*rate == m_decoder->sample_rate)
            e->sample_rate = *rate;
    // Mono stays mono and everything above two channels is mixed down to stereo: 6 becomes 2, and
    // a count of 0 becomes 1.
    av_channel_layout_default(&e->ch_layout, std::min(2, std::max(1, m_decoder->ch_layout.nb_channels)));
    // One tick is one sample, so m_samplesOut can serve as a timestamp unchanged.
    e->time_base = {1, e->sample_rate};
    if (quality.vbr >= 0) {
        // The flag is what selects the variable rate; for V0 global_quality is 0 and would say
        // nothing by itself. The level is given in FFmpeg's lambda units, as the encoder expects.
        e->flags |= AV_CODEC_FLAG_QSCALE;
        e->global_quality = FF_QP2LAMBDA * quality.vbr;
    } else {
        e->bit_rate = int64_t(quality.kbps) * 1000;
    }
    if (int error = avcodec_open2(e, encoder, nullptr); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the MP3 encoder does not start"), error);

    AVFormatContext* context = nullptr;
    // The format is named outright because the temporary file ends in .part, from which FFmpeg
    // could not tell it.
    if (int error = avformat_alloc_output_context2(&context, nullptr, "mp3", nullptr); error < 0 || !context)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "no MP3 writer"),
                      error < 0 ? error : AVERROR_MUXER_NOT_FOUND);
    m_output.reset(context);
    m_outStream = avformat_new_stream(context, nullptr);
    if (!m_outStream)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), AVERROR(ENOMEM));
    // Comes after avcodec_open2, because opening completes the encoder's parameters, which the
    // stream copies here.
    if (int error = avcodec_parameters_from_context(m_outStream->codecpar, e); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "no MP3 writer"), error);
    // Only a wish: avformat_write_header may choose another time base, so sendToEncoder() rescales
    // each packet.
    m_outStream->time_base = e->time_base;
    if (int error = avio_open(&context->pb, target.constData(), AVIO_FLAG_WRITE); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the converted file cannot be made"), error);
    // The tags are TagLib's, written afterwards; the writer adds only the frame that tells the length.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "id3v2_version", "0", 0);
    const int header = avformat_write_header(context, &options);
    // Freed before the result is looked at, so that both outcomes release it; FFmpeg leaves the
    // options it did not use in the dictionary.
    av_dict_free(&options);
    if (header < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the converted file cannot be written"), header);

    SwrContext* resampler = nullptr;
    // The output side comes first, the input side second. The decoder's layout is the one
    // openInput() completed.
    if (int error = swr_alloc_set_opts2(&resampler, &e->ch_layout, e->sample_fmt, e->sample_rate,
                                        &m_decoder->ch_layout, m_decoder->sample_fmt, m_decoder->sample_rate,
                                        0, nullptr);
        error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be resampled"), error);
    m_resampler.reset(resampler);
    if (int error = swr_init(resampler); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be resampled"), error);
    // The size is only a start, as the FIFO grows when more is written. 1152 stands in when the
    // encoder names no frame size, just as in encodeFromFifo().
    m_fifo.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels,
                                     e->frame_size > 0 ? e->frame_size : 1152));
    m_converted.reset(av_frame_alloc());
    // m_packet was allocated with the object, where a failure could not be reported, so it is
    // checked here.
    if (!m_fifo || !m_converted || !m_packet)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), AVERROR(ENOMEM));
    return {};
}

// Resamples what the decoder gave (or, for null, what the resampler still holds) into the FIFO.
QString Conversion::decoded(AVFrame* frame) {
    // An upper bound that includes samples held back from earlier calls; with 0 new samples it
    // covers just those.
    const int wanted = swr_get_out_samples(m_resampler.get(), frame ? frame->nb_samples : 0);
    if (wanted < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be resampled"), wanted);
    if (wanted == 0)
        return {};
    AVFrame* out = m_converted.get();
    // nb_samples is the buffer's capacity here, not what it holds: it stays at the size allocated
    // even when fewer samples come out. After a call for 1200 a call for 1000 reuses the buffer,
    // while one for 2000 allocates anew.
    if (out->nb_samples < wanted || !out->data[0]) {
        av_frame_unref(out);
        out->format = m_encoder->sample_fmt;
        out->sample_rate = m_encoder->sample_rate;
        av_channel_layout_copy(&out->ch_layout, &m_encoder->ch_layout);
        out->nb_samples = wanted;
        if (int error = av_frame_get_buffer(out, 0); error < 0)
            return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), error);
    }
    // No input and a count of 0 make the resampler give up its remaining samples. Only the
    // returned number of samples in the buffer is valid.
    const int got = swr_convert(m_resampler.get(), out->data, wanted,
                                frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                frame ? frame->nb_samples : 0);
    if (got < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be resampled"), got);
    if (got > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(out->data), got) < got)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), AVERROR(ENOMEM));
    return {};
}

// Sends one frame and writes every packet that is ready. A null frame tells the encoder that the
// sound is over, so it hands out what it still holds; nothing can be sent after that.
QString Conversion::sendToEncoder(AVFrame* frame) {
    if (int error = avcodec_send_frame(m_encoder.get(), frame); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the MP3 encoder failed"), error);
    for (;;) {
        const int answer = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        // Both are normal ends: EAGAIN means that the encoder wants another frame first, EOF that
        // it is empty after the null frame.
        if (answer == AVERROR(EAGAIN) || answer == AVERROR_EOF)
            return {};
        if (answer < 0)
            return failed(QT_TRANSLATE_NOOP("AudioConverter", "the MP3 encoder failed"), answer);
        av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_outStream->time_base);
        m_packet->stream_index = m_outStream->index;
        // Takes over the packet's data and leaves m_packet blank, ready for the next round.
        if (int error = av_interleaved_write_frame(m_output.get(), m_packet.get()); error < 0)
            return failed(QT_TRANSLATE_NOOP("AudioConverter", "the converted file cannot be written"), error);
    }
}

// Encodes whole frames from the FIFO, and with all also the short last one.
QString Conversion::encodeFromFifo(bool all) {
    const int frameSize = m_encoder->frame_size > 0 ? m_encoder->frame_size : 1152;
    // With 3000 samples waiting and frames of 1152, two frames go out and 696 samples stay for the
    // next call; with all set they go out as a third, short frame. A short frame may only be the
    // last, so run() sets all once, at the end.
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (all && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
        // A new frame each time, because the encoder may hold on to the data of the one before.
        Frame frame(av_frame_alloc());
        if (!frame)
            return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), AVERROR(ENOMEM));
        frame->nb_samples = count;
        frame->format = m_encoder->sample_fmt;
        frame->sample_rate = m_encoder->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &m_encoder->ch_layout);
        if (int error = av_frame_get_buffer(frame.get(), 0); error < 0)
            return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), error);
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), count) < count)
            return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be resampled"), AVERROR_BUG);
        // The count before this frame is its start: 0 for the first, 1152 for the second when
        // frames hold 1152 samples.
        frame->pts = m_samplesOut;
        m_samplesOut += count;
        if (QString error = sendToEncoder(frame.get()); !error.isNull())
            return error;
    }
    return {};
}

// Pumps packets from the source through decoder, resampler, FIFO and encoder, then empties these
// stages in the same order. Null means that the target is complete and closed.
QString Conversion::run(const QByteArray& source, const QByteArray& target, const Quality& quality) {
    // A cancelled read comes back as an ordinary FFmpeg error, so the flag decides which text is
    // returned.
    if (QString error = openInput(source); !error.isNull())
        return stopped() ? AudioConverter::cancelledText() : error;
    if (QString error = openOutput(target, quality); !error.isNull())
        return error;
    Frame frame(av_frame_alloc());
    if (!frame)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), AVERROR(ENOMEM));
    // One packet can give no frame, one or several, so frames are taken until the decoder asks for
    // more. Encoding after each keeps less than one encoder frame in the FIFO.
    auto drainDecoder = [&]() -> QString {
        for (;;) {
            const int answer = avcodec_receive_frame(m_decoder.get(), frame.get());
            if (answer == AVERROR(EAGAIN) || answer == AVERROR_EOF)
                return {};
            if (answer < 0)
                return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be decoded"), answer);
            QString error = decoded(frame.get());
            av_frame_unref(frame.get());
            if (error.isNull())
                error = encodeFromFifo(false);
            if (!error.isNull())
                return error;
        }
    };
    Packet packet(av_packet_alloc());
    if (!packet)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "out of memory"), AVERROR(ENOMEM));
    for (;;) {
        if (stopped())
            return AudioConverter::cancelledText();
        const int read = av_read_frame(m_input.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return stopped() ? AudioConverter::cancelledText()
                             : failed(QT_TRANSLATE_NOOP("AudioConverter", "the file cannot be read"), read);
        // Packets of other streams still have to be released before the next read.
        if (packet->stream_index != m_stream) {
            av_packet_unref(packet.get());
            continue;
        }
        // The decoder keeps its own reference to the data, so the packet can be released at once,
        // before the result is examined.
        const int sent = avcodec_send_packet(m_decoder.get(), packet.get());
        av_packet_unref(packet.get());
        // A packet refused as invalid data is passed over and reading goes on with the next; any
        // other error ends the conversion.
        if (sent < 0 && sent != AVERROR_INVALIDDATA)
            return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be decoded"), sent);
        if (QString error = drainDecoder(); !error.isNull())
            return error;
    }
    // The order from here on matters, as each stage's remainder feeds the next: the decoder's last
    // frames, the resampler's held samples, the short last frame, then the encoder's own packets.
    // Swapping two of them would lose the end of the sound.
    if (int error = avcodec_send_packet(m_decoder.get(), nullptr); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the audio cannot be decoded"), error);
    if (QString error = drainDecoder(); !error.isNull())
        return error;
    if (QString error = decoded(nullptr); !error.isNull())
        return error;
    if (QString error = encodeFromFifo(true); !error.isNull())
        return error;
    if (QString error = sendToEncoder(nullptr); !error.isNull())
        return error;
    // Can be judged only now, because a short source may yield its first samples during the
    // emptying.
    if (m_samplesOut == 0)
        return QCoreApplication::translate("AudioConverter", "Could not convert: the file holds no sound");
    // Completes the frame that tells the length, for which the file must still be open.
    if (int error = av_write_trailer(m_output.get()); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the converted file cannot be written"), error);
    // Closed here and not left to OutputCloser, which would ignore the result: data still buffered
    // is written now, and a full disk may show only at this point.
    if (int error = avio_closep(&m_output->pb); error < 0)
        return failed(QT_TRANSLATE_NOOP("AudioConverter", "the converted file cannot be written"), error);
    return {};
}

// Empty when there is no image or it cannot be written as JPEG; writeTags() then adds no picture.
QByteArray jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !writer.write(image))
        return {};
    return bytes;
}

// Writes the tags and the art as ID3v2.3 and reads them back; null when they are there.
QString writeTags(const QByteArray& path, const Track& tags) {
    const QByteArray art = jpegOf(tags.image());
    {
        // The block closes this file before the check below opens it again. The false skips
        // reading the audio properties, which are not needed for tagging.
        TagLib::MPEG::File file(path.constData(), false);
        // The true creates the tag, since the conversion wrote none.
        TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(true) : nullptr;
        if (!tag)
            return QCoreApplication::translate("AudioConverter",
                                               "Could not convert: the converted file cannot be tagged");
        tag->setTitle(taglibText(tags.title()));
        tag->setArtist(taglibText(tags.artist()));
        tag->setAlbum(taglibText(tags.album()));
        tag->setGenre(taglibText(tags.genre()));
        tag->setYear(tags.year());
        tag->setTrack(tags.trackNumber());
        if (!art.isEmpty()) {
            auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
            picture->setMimeType("image/jpeg");
            picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            picture->setPicture(TagLib::ByteVector(art.constData(), unsigned(art.size())));
            // The tag owns the frame from here on and deletes it.
            tag->addFrame(picture);
        }
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3))
            return QCoreApplication::translate(
                "AudioConverter", "Could not convert: the tags cannot be written into the converted file");
    }
    // Reads from the disk and not from the objects just filled. The false creates nothing, so a
    // missing tag gives null and counts as a failure.
    TagLib::MPEG::File file(path.constData(), false);
    TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    // Texts and numbers must match exactly; a null QString equals an empty one, so a track without
    // a title passes. For the art only the presence of a picture frame is checked, not its bytes.
    const bool landed = tag && qtText(tag->title()) == tags.title() &&
                        qtText(tag->artist()) == tags.artist() && qtText(tag->album()) == tags.album() &&
                        qtText(tag->genre()) == tags.genre() && tag->year() == tags.year() &&
                        tag->track() == tags.trackNumber() &&
                        (art.isEmpty() || !tag->frameListMap()["APIC"].isEmpty());
    return landed ? QString()
                  : QCoreApplication::translate(
                        "AudioConverter",
                        "Could not convert: the converted file holds other tags than were written");
}

// Together with the process id it keeps the temporary names of simultaneous conversions apart.
std::atomic<unsigned> temporaryCounter{0};

} // namespace

// In the order of the table, of which each index is one value.
std::vector<AudioConverter::Quality> AudioConverter::qualities() {
    std::vector<Quality> all;
    for (std::size_t i = 0; i < std::size(kQualities); ++i)
        all.push_back(Quality(i));
    return all;
}

QString AudioConverter::qualityName(Quality quality) {
    return translated(settingsOf(quality).name);
}

// Unlike the name it is not translated, so qualityFromKey() finds it again under any language.
QString AudioConverter::qualityKey(Quality quality) {
    return QString::fromLatin1(settingsOf(quality).key);
}

// Compares exactly, including case; a key that no row has gives none.
std::optional<AudioConverter::Quality> AudioConverter::qualityFromKey(const QString& key) {
    for (Quality quality : qualities())
        if (qualityKey(quality) == key)
            return quality;
    return std::nullopt;
}

QString AudioConverter::cancelledText() {
    return QCoreApplication::translate("AudioConverter", "Conversion cancelled");
}

QString AudioConverter::convertToMp3(const QString& source, const QString& destination, Quality quality,
                                     const Track& tags, const std::atomic<bool>& cancel) {
    // FFmpeg's notes go to standard error unasked; only its errors are wanted there.
    static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    // The initialiser above runs once, on the first call, and sets the level for the whole
    // process; this line only marks the variable as used.
    static_cast<void>(quiet);
    const QFileInfo target(destination);
    // In the destination's own folder, so that the rename stays within one file system. For
    // Song.mp3 the name is like .Song.mp3.4321-0.part.
    const QString temporary = target.dir().filePath(
        u".%1.%2-%3.part"_s.arg(target.fileName()).arg(::getpid()).arg(temporaryCounter.fetch_add(1)));
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    QString error;
    double seconds = 0;
    {
        // The block ends the conversion, closing its files, before the result is read or removed;
        // the length has to be fetched while the object still lives.
        Conversion conversion(cancel);
        error = conversion.run(QFile::encodeName(source), temporaryPath, settingsOf(quality));
        seconds = conversion.seconds();
    }
    // Catches a cancellation that came after run() last looked at the flag.
    if (error.isNull() && cancel.load())
        error = cancelledText();
    if (error.isNull()) {
        // What the file holds now, read by a reader of its own: an MP3 stream of the length that was encoded.
        const Probe written = probe(temporary);
        // Up to a second of difference is let through: with 180.0 s encoded, 180.1 s found passes
        // and 178.5 s fails.
        if (!written.error.isNull())
            error = written.error;
        else if (!written.mp3)
            error = QCoreApplication::translate("AudioConverter",
                                                "Could not convert: the converted file holds no MP3 audio");
        else if (std::abs(written.seconds - seconds) > 1.0)
            error = QCoreApplication::translate(
                        "AudioConverter", "Could not convert: the converted file plays %1 s instead of %2 s")
                        .arg(written.seconds, 0, 'f', 1)
                        .arg(seconds, 0, 'f', 1);
    }
    // Done while the file still has its temporary name, so the destination does not appear without
    // its tags.
    if (error.isNull())
        error = writeTags(temporaryPath, tags);
    if (error.isNull() && cancel.load())
        error = cancelledText();
    // rename() replaces an existing file without asking, so an occupied destination has to be
    // turned down before it.
    if (error.isNull() && QFileInfo::exists(destination))
        error = QCoreApplication::translate("AudioConverter", "Could not convert: '%1' is already there")
                    .arg(destination);
    // Runs only when everything before it succeeded, and makes the finished file appear under its
    // final name in one step.
    if (error.isNull() &&
        ::rename(temporaryPath.constData(), QFile::encodeName(destination).constData()) != 0)
        error = QCoreApplication::translate(
                    "AudioConverter", "Could not convert: the converted file cannot be put in place (%1)")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Cancellations come through here too. Removing does no harm when the failure came before the
    // temporary file was made.
    if (!error.isNull()) {
        QFile::remove(temporary);
        Log::write(u"Converting %1 failed: %2"_s.arg(source, error));
    }
    return error;
}

// Looks only at the container and the stream's parameters, without decoding. A failure comes back
// in the error field.
AudioConverter::Probe AudioConverter::probe(const QString& path) {
    Probe found;
    AVFormatContext* context = nullptr;
    if (int error = avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr);
        error < 0) {
        found.error = failed(QT_TRANSLATE_NOOP("AudioConverter", "the converted file cannot be read"), error);
        return found;
    }
    // Owns the context from here, so each return below closes it; a failed open has already freed
    // its own.
    const Input input(context);
    if (int error = avformat_find_stream_info(context, nullptr); error < 0) {
        found.error = failed(QT_TRANSLATE_NOOP("AudioConverter", "the converted file cannot be read"), error);
        return found;
    }
    const int stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) {
        found.error =
            failed(QT_TRANSLATE_NOOP("AudioConverter", "the converted file holds no audio"), stream);
        return found;
    }
    found.mp3 = context->streams[stream]->codecpar->codec_id == AV_CODEC_ID_MP3;
    // The duration counts in units of AV_TIME_BASE, a million to the second: 180500000 gives
    // 180.5. When it is unknown, seconds keeps its initial value.
    if (context->duration != AV_NOPTS_VALUE)
        found.seconds = double(context->duration) / AV_TIME_BASE;
    return found;
}
