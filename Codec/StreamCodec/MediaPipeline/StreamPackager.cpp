/*
 * Every open goes through open(), which picks a muxer by name and sets up one of two writers: a
 * libavformat context over custom I/O, or FlvHevcWriter for H.265 in FLV. Each call that can
 * produce bytes brackets its work between output_.begin and finish_output. Whatever the muxer
 * emits through WritePacket, or the H.265 writer puts in hevc_bytes_, is collected in between. A
 * failed write is remembered in last_write_result_ and blocks the packets after it. free_context
 * is the single teardown, used by failed opens, both closes and the destructor.
 */
#include "StreamPackager.h"

#include <cstring>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "DefaultParameterSets.h"
#include "Utils/TextUtils.h"
#include "Utils/WireCodec.h"

namespace {

const int kIoBufferSize = 1048576;
const int64_t kAnalyzeLimit = 200000;
const int64_t kOpen2BitRate = 2097152;
const int64_t kOpenBitRate = 4194304;
// The unit of the timestamps callers pass in, and also the stream's time base while hevc_flv_ does
// the writing.
const AVRational kMilliseconds = {1, 1000};

// The packager writes only through its own I/O: a muxer that wants to open a file of its own
// is refused.
int RefuseIoOpen(AVFormatContext*, AVIOContext**, const char* url, int, AVDictionary**)
{
    ACE_ERROR((LM_ERROR, "%D StreamPackager: the muxer may not open (%s)\n", EscapeForLog(url ? url : "").c_str()));
    return AVERROR(EPERM);
}

// A null format counts as not FLV. IsProgramStream has no such check and needs a real format.
bool IsFlv(const AVOutputFormat* format)
{
    return format && std::strcmp(format->name, "flv") == 0;
}

// The MPEG program stream muxers turn the declared bit rate into the packs' mux rate, which
// paces the clock references; a stream above it (any 1080p camera) would fall behind its own
// decode times and log an underflow for every packet.
bool IsProgramStream(const AVOutputFormat* format)
{
    for (const char* name : {"mpeg", "vob", "dvd", "svcd", "vcd"})
        if (std::strcmp(format->name, name) == 0)
            return true;
    return false;
}

}  // namespace

StreamPackager::StreamPackager() = default;

// packet_ is kept across closes and reopens for reuse, so it is released here and not in
// free_context.
StreamPackager::~StreamPackager()
{
    free_context();
    av_packet_free(&packet_);
}

// Zero selects the video codec and any other value the audio codec. The video number is translated
// by FfmpegCodecOf when open_stream2 runs, so it has to be set before that call; open_stream is
// H.264 whatever is set here.
void StreamPackager::set_codec(int which, int codec_id)
{
    if (which == 0)
        video_codec_ = codec_id;
    else
        audio_codec_ = codec_id;
}

const AVOutputFormat* StreamPackager::GuessContainer(const std::string& name, const char* hint)
{
    const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), hint);
    // Reached when the extension tells nothing: a name without a known extension and the hint
    // "h264" ends up with the raw H.264 muxer.
    if (!format && hint)
        format = av_guess_format(hint, nullptr, nullptr);
    // AVFMT_NOFILE marks muxers that do their own file handling and would bypass the custom I/O,
    // so they are turned down even when the name matches them.
    if (format && (format->flags & AVFMT_NOFILE))
        return nullptr;
    return format;
}

int StreamPackager::open_stream2(const std::string& name, int width, int height, int fps, const char* extradata,
                                 int extradata_size, char* out, int out_size, int* header_len)
{
    // A second open is refused instead of replacing the running container; the caller has to close
    // first.
    if (is_open())
        return -1;
    OpenRequest request;
    request.name = name;
    // The hint matters only if the name's extension names no muxer. The search looks anywhere in
    // the name, so ".mpeg" followed by further text still selects the program stream muxer.
    request.hint = name.find(".mpeg") != std::string::npos ? "mpeg" : "h264";
    request.codec = wirecodec::FfmpegCodecOf(video_codec_);
    request.width = width;
    request.height = height;
    request.fps = fps;
    request.bit_rate = kOpen2BitRate;
    request.extradata = extradata;
    request.extradata_size = extradata_size;
    request.caller_options = true;
    if (open(request, out, out_size, header_len) != 0)
        return -1;
    ACE_DEBUG((LM_INFO, "%D StreamPackager::open_stream2 (%s)\n", EscapeForLog(name).c_str()));
    return 0;
}

int StreamPackager::open_stream(const std::string& name, const char* extradata, int extradata_size)
{
    if (is_open())
        return -1;
    OpenRequest request;
    request.name = name;
    request.hint = "h264";
    request.codec = AV_CODEC_ID_H264;
    request.width = 1920;
    request.height = 1080;
    request.fps = 25;
    request.bit_rate = kOpenBitRate;
    request.extradata = extradata;
    request.extradata_size = extradata_size;
    // Without caller options the muxer gets no movflags, and the context's video_codec_id stays as
    // libavformat set it.
    request.caller_options = false;
    if (open(request, nullptr, 0, nullptr) != 0)
        return -1;
    ACE_DEBUG((LM_INFO, "%D StreamPackager::open_stream (%s)\n", EscapeForLog(name).c_str()));
    return 0;
}

// Shared by both opens. Once output_.begin has run, success and failure alike pass through
// finish_output, and a header that does not fit the caller's buffer fails the open just as a muxer
// error does. On failure is_open() is false again, so the caller may retry.
int StreamPackager::open(const OpenRequest& request, char* out, int out_size, int* header_len)
{
    const AVOutputFormat* format = GuessContainer(request.name, request.hint);
    if (!format)
    {
        ACE_ERROR((LM_ERROR, "%D StreamPackager: no container for (%s)\n", EscapeForLog(request.name).c_str()));
        return -1;
    }
    name_ = request.name;
    last_timestamp_ = 0;
    const int fps = request.fps < 1 ? 25 : request.fps;

    // This must come before the header is written, because WritePacket hands its bytes straight to
    // output_.
    output_.begin(out, out_size);
    int rc = 0;
    if (IsFlv(format) && request.codec == AV_CODEC_ID_HEVC && request.caller_options)
    {
        hevc_flv_.reset(new FlvHevcWriter);
        hevc_bytes_.clear();
        FlvHevcWriter::AppendHeader(&hevc_bytes_, request.width, request.height, request.bit_rate);
        output_.write(hevc_bytes_.data(), static_cast<int>(hevc_bytes_.size()));
        // One picture in milliseconds, as this writer has no AVStream to take a time base from: 25
        // fps gives 40.
        frame_duration_ = av_rescale_q(1, AVRational{1, fps}, kMilliseconds);
    }
    else
    {
        rc = open_ffmpeg(request, format);
        if (rc == 0)
        {
            AVDictionary* options = nullptr;
            // These flags make MP4 start with an empty moov and continue in fragments, which suits
            // an output that cannot seek. Muxers that do not know the option leave it in the
            // dictionary, and av_dict_free then releases it.
            if (request.caller_options)
                av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
            av_dump_format(context_, 0, request.name.c_str(), 1);
            // The muxer may replace the stream's time base in this call, so frame_duration_ is
            // computed only afterwards. With a 1/90000 base and 25 fps it becomes 3600.
            rc = avformat_write_header(context_, &options);
            av_dict_free(&options);
            // The header may still sit in the I/O buffer; without the flush, finish_output would
            // not count it in the header length.
            avio_flush(io_);
            if (rc < 0)
                ACE_ERROR((LM_ERROR, "%D StreamPackager: the muxer refused the stream [err:%d] (%s)\n", rc,
                           EscapeForLog(request.name).c_str()));
            else
                frame_duration_ = av_rescale_q(1, AVRational{1, fps}, context_->streams[0]->time_base);
        }
    }
    int placed = 0;
    if (finish_output("header", &placed) != 0)
        rc = -1;
    if (rc < 0)
    {
        free_context();
        return -1;
    }
    if (header_len)
        *header_len = placed;
    return 0;
}

// Builds the context, its one video stream and the I/O. Each object is stored in a member or
// attached to the context as soon as it exists, so an early return needs no cleanup here: open()
// calls free_context, which copes with a half-built state.
int StreamPackager::open_ffmpeg(const OpenRequest& request, const AVOutputFormat* format)
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, format, nullptr, request.name.c_str()) < 0 || !context)
        return -1;
    context_ = context;
    context->io_open = RefuseIoOpen;
    context->max_analyze_duration = kAnalyzeLimit;
    if (request.caller_options)
        context->video_codec_id = request.codec;

    AVStream* stream = avformat_new_stream(context, nullptr);
    if (!stream)
        return -1;
    // The real frame rate is given as 1/fps, as this stream's peers have always seen it.
    stream->r_frame_rate = AVRational{1, request.fps < 1 ? 25 : request.fps};
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = request.codec;
    par->width = request.width;
    par->height = request.height;
    par->bit_rate = IsProgramStream(format) ? 0 : request.bit_rate;  // 0: the muxer's own, roomy rate
    // Without usable extradata from the caller, DefaultParameterSets supplies the bytes and sets
    // extradata_size to their length.
    const bool given = request.extradata && request.extradata_size > 0;
    int extradata_size = request.extradata_size;
    const uint8_t* extradata =
        given ? reinterpret_cast<const uint8_t*>(request.extradata) : DefaultParameterSets(&extradata_size);
    // FFmpeg requires zeroed padding behind extradata, since its parsers may read past the end.
    // The allocation must come from av_malloc's family because avformat_free_context releases it
    // together with the stream.
    par->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return -1;
    std::memcpy(par->extradata, extradata, static_cast<size_t>(extradata_size));
    par->extradata_size = extradata_size;

    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    // The 1 makes the context writable, and this comes back as the opaque pointer of WritePacket.
    // For that reason the packager must stay at the same address while open.
    io_ = buffer ? avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, WritePacket, nullptr) : nullptr;
    if (!io_)
    {
        // Only a failed avio_alloc_context leaves a buffer to free here; if the buffer itself was
        // not allocated, av_free receives null and does nothing.
        av_free(buffer);
        ACE_ERROR((LM_ERROR, "avio_alloc_context failed!\n"));
        return -1;
    }
    // No seek callback: the output is a stream, so muxers never go back to patch what they wrote.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->pb = io_;
    return 0;
}

int StreamPackager::input_data(int frame_type, const char* data, int len, int64_t timestamp, char* out,
                               int out_size, int* out_len)
{
    ++packets_;
    // Cleared before any check, so a refused or ignored packet does not leave an old length with
    // the caller.
    if (out_len)
        *out_len = 0;
    if (!is_open() || last_write_result_ < 0)
        return -1;
    // An empty packet or frame type 0 is skipped with success, but only after the state check: on
    // a closed or failed packager it still gives -1.
    if (frame_type == 0 || len <= 0 || !data)
        return 0;
    // Unlike write_data, this path forces rising timestamps, sets a duration and can return the
    // bytes in the caller's buffer.
    return write_packet(frame_type, data, len, timestamp, true, true, out, out_size, out_len);
}

int StreamPackager::write_data(int frame_type, const char* data, int len, int64_t timestamp)
{
    ++packets_;
    if (!is_open() || last_write_result_ < 0)
        return -1;
    if (frame_type == 0 || len <= 0 || !data)
        return 0;
    // Timestamps pass through unadjusted, the duration stays 0 (unknown), and no caller buffer is
    // given.
    return write_packet(frame_type, data, len, timestamp, false, false, nullptr, 0, nullptr);
}

int StreamPackager::write_packet(int frame_type, const char* data, int len, int64_t timestamp,
                                 bool keep_increasing, bool with_duration, char* out, int out_size, int* out_len)
{
    const AVRational time_base = hevc_flv_ ? kMilliseconds : context_->streams[0]->time_base;
    int64_t ts = av_rescale_q_rnd(timestamp, kMilliseconds, time_base, AV_ROUND_DOWN);
    if (keep_increasing)
    {
        // Muxers reject decode times that do not increase, so a repeated or earlier one is moved
        // one tick past the last. In a millisecond base the inputs 0, 0, 40 become 1, 2, 40, as
        // last_timestamp_ starts at 0.
        if (ts <= last_timestamp_)
            ts = last_timestamp_ + 1;
        last_timestamp_ = ts;
    }
    const bool key = frame_type == kFrameKey;

    output_.begin(out, out_size);
    int rc = 0;
    if (hevc_flv_)
    {
        hevc_bytes_.clear();
        // A packet the writer does not accept becomes EINVAL and so counts as a failed write, just
        // like a muxer error.
        if (hevc_flv_->append_packet(&hevc_bytes_, reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(len),
                                     key, ts))
            output_.write(hevc_bytes_.data(), static_cast<int>(hevc_bytes_.size()));
        else
            rc = AVERROR(EINVAL);
    }
    else
    {
        if (!packet_)
            packet_ = av_packet_alloc();
        // A padded, reference-counted copy that the muxer takes over as it is.
        if (!packet_ || av_new_packet(packet_, len) < 0)
        {
            rc = AVERROR(ENOMEM);
        }
        else
        {
            std::memcpy(packet_->data, data, static_cast<size_t>(len));
            // Decode and presentation time are the same, which presumes a stream without reordered
            // pictures.
            packet_->pts = ts;
            packet_->dts = ts;
            packet_->duration = with_duration ? frame_duration_ : 0;
            packet_->flags = key ? AV_PKT_FLAG_KEY : 0;
            packet_->stream_index = 0;
            rc = av_interleaved_write_frame(context_, packet_);
            // The muxer has normally taken the reference already and left the packet blank.
            // Unreferencing it again does no harm and leaves it ready for the next av_new_packet.
            av_packet_unref(packet_);
            // Bytes leave with every packet: the live FLV stream depends on it.
            avio_flush(io_);
        }
    }
    // Only the writer's own result is remembered. Output that does not fit the caller's buffer
    // fails this call alone, and the next packet is still accepted.
    last_write_result_ = rc;
    // Called after a failed write too, so that every begin gets its end.
    const int fitted = finish_output("packet", out_len);
    if (rc < 0)
    {
        ACE_ERROR((LM_ERROR, "%D av_interleaved_write_frame [err:%d] :%s fail \n", rc, EscapeForLog(name_).c_str()));
        return -1;
    }
    return fitted;
}

int StreamPackager::finish_output(const char* what, int* out_len)
{
    const int placed = output_.end();
    if (placed < 0)
    {
        ACE_ERROR((LM_ERROR, "%D StreamPackager: %s output of %Q bytes exceeds the buffer of %d bytes (%s)\n", what,
                   static_cast<ACE_UINT64>(output_.call_bytes()), output_.capacity(), EscapeForLog(name_).c_str()));
        if (out_len)
            *out_len = 0;
        return -1;
    }
    if (out_len)
        *out_len = placed;
    return 0;
}

int StreamPackager::close_stream2(char* out, int out_size, int* out_len)
{
    // Closing a packager that is not open succeeds and leaves out_len untouched.
    if (!is_open())
        return 0;
    output_.begin(out, out_size);
    int rc = 0;
    if (context_)
    {
        // This also sends out packets the interleaver still holds. It is valid only after a
        // successful header, which holds here because a failed open leaves no context behind.
        rc = av_write_trailer(context_);
        avio_flush(io_);
        if (rc < 0)
            ACE_ERROR(
                (LM_ERROR, "%D StreamPackager: the trailer failed [err:%d] (%s)\n", rc, EscapeForLog(name_).c_str()));
    }
    // H.265 in FLV has no trailer: no end-of-sequence tag follows its last packet.
    const int fitted = finish_output("trailer", out_len);
    free_context();
    return rc < 0 || fitted < 0 ? -1 : 0;
}

// Ends the stream without a trailer, so no closing bytes are produced.
int StreamPackager::close_stream()
{
    free_context();
    return 0;
}

void StreamPackager::free_context()
{
    if (context_)
    {
        context_->pb = nullptr;  // ours, freed below
        avformat_free_context(context_);
        context_ = nullptr;
    }
    if (io_)
    {
        // The buffer is freed through io_ because libavformat may have swapped the original
        // allocation for another, and avio_context_free does not release it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    hevc_flv_.reset();
}

// libavformat calls this when its buffer fills or is flushed. It reports every byte as taken, so a
// caller's buffer that is too small shows up in finish_output and not as an I/O error inside the
// muxer.
int StreamPackager::WritePacket(void* opaque, uint8_t* data, int size)
{
    static_cast<StreamPackager*>(opaque)->output_.write(data, size);
    return size;
}
