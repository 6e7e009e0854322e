#include "../PSParser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mem.h>
}

#include "Utils/PathUtils.h"
#include "Utils/StreamRecords.h"
#include "Utils/WireCodec.h"

namespace {

struct BuildRow
{
    const char* sample;      // below the install root
    const char* probe_name;  // the name FFmpeg's probe is given
    unsigned max_probe;      // bytes
    const char* input_name;
};

const BuildRow kRows[] = {
    {"/private/Codec/StreamCodec/StreamSample/hik.ps", "mpeg", 262144, "test.mpeg"},
    {"/private/Codec/StreamCodec/StreamSample/dh.dav", "h264", 1048576, "test.h264"},
};

const int kIoBufferSize = 32768;
const int64_t kMaxAnalyzeDurationUs = 1000;
const int kStreamFrameRate = 25;

const BuildRow& RowOf(PSParser::Build build)
{
    return kRows[build == PSParser::kDahuaEs ? 1 : 0];
}

}  // namespace

std::string PSParser::DefaultSamplePath(Build build)
{
    return InstallRoot() + RowOf(build).sample;
}

PSParser::PSParser(Build build, ICodecSink* sink, const std::string& sample_path)
    : build_(build), sink_(sink), ring_(kPendingLimit), video_codec_id_(kWireCodecH264)
{
    thr_mgr(&threads_);
    // A short recording in front lets the probe succeed at once; its own key frame is
    // counted, so delivery starts at the first key frame of the live bytes either way.
    FILE* f = sample_path.empty() ? nullptr : std::fopen(sample_path.c_str(), "rb");
    if (f)
    {
        pending_ = std::fread(ring_.data(), 1, kPendingLimit, f);
        std::fclose(f);
        key_frames_ = 0;
        ACE_DEBUG((LM_INFO, "%D hik.ps path:%s len:%d\n", sample_path.c_str(), static_cast<int>(pending_)));
    }
    else
    {
        key_frames_ = 1;
    }
    started_ = true;
    if (activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0)
    {
        started_ = false;
        reading_ = false;
        closed_ = true;
        ACE_ERROR((LM_ERROR, "%D PSParser: no thread could be started\n"));
    }
}

PSParser::~PSParser()
{
    stop();
    free_ffmpeg();
}

int PSParser::input(const char* data, int len)
{
    if (!data || len <= 0)
        return stop_requested_ || !reading_ ? -1 : 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    size_t done = 0;
    const size_t total = static_cast<size_t>(len);
    std::unique_lock<std::mutex> lock(mutex_);
    while (done < total)
    {
        room_ready_.wait(lock, [&] {
            return pending_ < kPendingLimit || stop_requested_ || !reading_ || input_finished_;
        });
        if (stop_requested_ || !reading_ || input_finished_)
            return -1;
        const size_t n = std::min(kPendingLimit - pending_, total - done);
        const size_t tail = (head_ + pending_) % kPendingLimit;
        const size_t first = std::min(n, kPendingLimit - tail);
        std::memcpy(ring_.data() + tail, bytes + done, first);
        std::memcpy(ring_.data(), bytes + done + first, n - first);
        pending_ += n;
        done += n;
        data_ready_.notify_one();
    }
    return 0;
}

void PSParser::finish_input()
{
    std::lock_guard<std::mutex> lock(mutex_);
    input_finished_ = true;
    data_ready_.notify_all();
    room_ready_.notify_all();
}

void PSParser::request_stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stop_requested_ = true;
    data_ready_.notify_all();
    room_ready_.notify_all();
}

void PSParser::stop()
{
    request_stop();
    if (started_.exchange(false))
        wait();
}

int PSParser::read_packet(void* opaque, uint8_t* buf, int size)
{
    return static_cast<PSParser*>(opaque)->read_pending(buf, size);
}

int PSParser::read_pending(uint8_t* buf, int size)
{
    std::unique_lock<std::mutex> lock(mutex_);
    data_ready_.wait(lock, [&] { return pending_ > 0 || stop_requested_ || input_finished_; });
    if (stop_requested_ || pending_ == 0 || size <= 0)
        return AVERROR_EOF;  // FFmpeg 5 ends a custom read with AVERROR_EOF, never with 0
    const size_t n = std::min(pending_, static_cast<size_t>(size));
    const size_t first = std::min(n, kPendingLimit - head_);
    std::memcpy(buf, ring_.data() + head_, first);
    std::memcpy(buf + first, ring_.data(), n - first);
    head_ = (head_ + n) % kPendingLimit;
    pending_ -= n;
    room_ready_.notify_all();
    return static_cast<int>(n);
}

int PSParser::svc()
{
    if (open_input())
        read_loop();
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ = false;
    room_ready_.notify_all();
    return 0;
}

int PSParser::close(u_long flags)
{
    ACE_DEBUG((LM_INFO, "%D PSParser::close(%d)\n", static_cast<int>(flags)));
    closed_ = true;
    return 0;
}

bool PSParser::open_input()
{
    const BuildRow& row = RowOf(build_);
    // The I/O buffer comes from av_malloc: FFmpeg may replace it while probing and frees it as
    // its own (free_ffmpeg takes whatever it holds at the end).
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    io_ = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, this, &PSParser::read_packet, nullptr, nullptr)
                 : nullptr;
    if (!io_)
    {
        av_free(buffer);
        ACE_ERROR((LM_ERROR, "avio_alloc_context failed!\n"));
        return false;
    }

    const AVInputFormat* format = nullptr;
    int rc = av_probe_input_buffer2(io_, &format, row.probe_name, nullptr, 0, row.max_probe);
    if (rc < 0 || !format)
    {
        if (!stop_requested_)
            ACE_ERROR((LM_ERROR, "av_probe_input_buffer failed! err:%d\n", rc));
        return false;
    }
    ACE_DEBUG((LM_INFO, "av_probe_input_buffer format:%s[%s]\n", format->name,
               format->long_name ? format->long_name : ""));

    input_ = avformat_alloc_context();
    if (!input_)
        return false;
    input_->max_analyze_duration = kMaxAnalyzeDurationUs;
    input_->pb = io_;
    input_->flags |= AVFMT_FLAG_CUSTOM_IO;
    rc = avformat_open_input(&input_, row.input_name, format, nullptr);
    if (rc < 0)
    {
        input_ = nullptr;  // freed by FFmpeg; the custom I/O context stays ours
        ACE_ERROR((LM_ERROR, "avformat open failed.\n"));
        return false;
    }
    ACE_DEBUG((LM_INFO, "avformat_open_input success \n"));
    if (avformat_find_stream_info(input_, nullptr) < 0)
    {
        ACE_ERROR((LM_ERROR, "avformat_find_stream_info fail.\n"));
        return false;
    }
    av_dump_format(input_, 0, row.input_name, 0);
    video_stream_ = pick_video_stream();
    return true;
}

int PSParser::pick_video_stream()
{
    for (unsigned i = 0; i < input_->nb_streams; ++i)
    {
        const AVCodecParameters* par = input_->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        const int wire = wirecodec::WireIdOf(par->codec_id);
        if (wire < 0)
            continue;
        video_codec_id_ = wire;
        return static_cast<int>(i);
    }
    return -1;
}

void PSParser::read_loop()
{
    AVPacket* packet = av_packet_alloc();
    int64_t last_error_pos = -1;
    while (packet && !stop_requested_)
    {
        const int rc = av_read_frame(input_, packet);
        if (stop_requested_ || rc == AVERROR_EOF)
            break;
        if (rc < 0)
        {
            // A damaged stretch: the demuxer looks for the next pack start by itself. Only a
            // demuxer that fails again without having read on is given up.
            const int64_t pos = avio_tell(io_);
            if (avio_feof(io_) || pos == last_error_pos)
                break;
            last_error_pos = pos;
            ++resyncs_;
            continue;
        }
        if (video_stream_ < 0)
            video_stream_ = pick_video_stream();
        if (packet->stream_index == video_stream_)
        {
            if (packet->flags & AV_PKT_FLAG_KEY)
                ++key_frames_;
            if (key_frames_ > 1 && sink_ && packet->data && packet->size > 0)
                deliver(packet);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
}

void PSParser::deliver(const AVPacket* packet)
{
    const char* data = reinterpret_cast<const char*>(packet->data);
    int size = packet->size;
    if (build_ == kDahuaEs && size >= 4 && std::memcmp(data, "DHAV", 4) == 0)
    {
        if (size <= kDahuaHeadSize)
            return;  // a head and nothing behind it
        data += kDahuaHeadSize;
        size -= kDahuaHeadSize;
    }
    FrameInfo info;
    std::memset(&info, 0, sizeof(info));
    if (!header_sent_)
    {
        header_sent_ = true;
        const StreamHeader1 header = StreamHeader1::Make(video_codec_id_);
        sink_->realdata_callback(kSinkKindStream, header.data(), StreamHeader1::kSize, &info);
    }
    info.frame_type = (packet->flags & AV_PKT_FLAG_KEY) ? kFrameKey : kFrameOther;
    info.frame_rate = kStreamFrameRate;
    info.timestamp = 0;  // the player restamps live frames
    sink_->realdata_callback(kSinkKindStream, data, size, &info);
    ++delivered_;
}

void PSParser::free_ffmpeg()
{
    if (input_)
        avformat_close_input(&input_);  // leaves a custom I/O context alone
    if (io_)
    {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}
