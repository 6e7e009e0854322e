#include "FileAnalyzer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "FrameRate.h"
#include "Utils/AnnexBFilter.h"
#include "Utils/Platform.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"
#include "Utils/UrlScheme.h"
#include "Utils/WireCodec.h"

namespace {

const int64_t kMaxAnalyzeDurationUs = 30720;
// A network input that makes no progress for this long fails the call that waits on it.
const uint64_t kNetworkTimeoutMs = 10000;
// Play-time estimate of a file without a duration: the tail read for its last timestamp, and
// how much of a stream without timestamps is counted frame by frame before the rest is scaled.
const int64_t kEstimateTailBytes = 4 << 20;
const int64_t kEstimateScanBytes = 64 << 20;
const int kEstimateHeadPackets = 50;
// A time seek looks this many video frames on for the key frame it landed on, and aims
// earlier this often (a second back at first, twice as far each time) before it goes to the
// start.
const int kPeekFrames = 500;
const int kSeekAttempts = 8;
const int64_t kFirstStepBackMs = 1000;

bool IsNetworkInput(const std::string& path)
{
    return UrlHasScheme(path, "rtsp") || UrlHasScheme(path, "rtmp");
}

// The file a local input names: a file:// URL's decoded path (empty when it names none), the
// rest of a "file:" name, or the path itself.
std::string LocalPathOf(const std::string& path)
{
    if (UrlHasScheme(path, "file"))
        return FileUrlPath(path);
    return path.compare(0, 5, "file:") == 0 ? path.substr(5) : path;
}

// What FFmpeg is given: a local path always through the file protocol (so "concat:..." or
// "pipe:..." is a file name), a URL with its scheme in lower case.
std::string OpenNameOf(const std::string& path)
{
    return IsNetworkInput(path) ? LowerCaseScheme(path) : "file:" + LocalPathOf(path);
}

const char* ProtocolWhitelistOf(const std::string& path)
{
    if (UrlHasScheme(path, "rtsp"))
        return "rtsp,rtp,tcp,udp";
    if (UrlHasScheme(path, "rtmp"))
        return "rtmp,tcp";
    return "file";
}

int64_t FileSizeOf(const std::string& path)
{
    struct stat st;
    if (stat(LocalPathOf(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<int64_t>(st.st_size);
}

int64_t PacketTime(const AVPacket* p)
{
    return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
}

int64_t ToMs(int64_t t, AVRational tb)
{
    return static_cast<int64_t>(static_cast<double>(t) * 1000.0 * tb.num / tb.den);
}

// The last video stream (attached cover pictures are not a stream to play); -1 when none.
int LastStreamOf(const AVFormatContext* ctx, AVMediaType kind)
{
    int found = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
    {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type == kind && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            found = static_cast<int>(i);
    }
    return found;
}

AVCodecContext* ContextOf(const AVStream* st)
{
    AVCodecContext* c = avcodec_alloc_context3(nullptr);
    if (c && avcodec_parameters_to_context(c, st->codecpar) < 0)
        avcodec_free_context(&c);
    if (c)
    {
        c->time_base = st->time_base;
        c->framerate = st->avg_frame_rate;
    }
    return c;
}

}  // namespace

FileAnalyzer::FileAnalyzer() : annexb_(new AnnexBFilter()), packet_(av_packet_alloc()) {}

FileAnalyzer::~FileAnalyzer()
{
    close_file();
    av_packet_free(&packet_);
}

int FileAnalyzer::interrupt_callback(void* opaque)
{
    const auto* self = static_cast<const FileAnalyzer*>(opaque);
    if (self->abort_)
        return 1;
    return self->network_ && MonotonicMs() > self->deadline_ms_.load() ? 1 : 0;
}

void FileAnalyzer::arm_deadline()
{
    deadline_ms_ = MonotonicMs() + kNetworkTimeoutMs;
}

int FileAnalyzer::open_input(AVFormatContext** out, const std::string& path)
{
    *out = nullptr;
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return -1;
    ctx->interrupt_callback.callback = &FileAnalyzer::interrupt_callback;
    ctx->interrupt_callback.opaque = this;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", ProtocolWhitelistOf(path), 0);
    arm_deadline();
    int rc = avformat_open_input(&ctx, OpenNameOf(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        return -1;  // the context is freed by the failed open
    *out = ctx;
    ctx->max_analyze_duration = kMaxAnalyzeDurationUs;
    arm_deadline();
    return avformat_find_stream_info(ctx, nullptr) < 0 ? -1 : 0;
}

int FileAnalyzer::open_file(std::string path)
{
    const std::string log_path = RedactUrl(path);
    ACE_DEBUG((LM_DEBUG, "%D FileAnalyzer::open_file(%s)\n", log_path.c_str()));
    std::lock_guard<std::mutex> lock(mutex_);
    close_locked();
    path_ = path;
    network_ = IsNetworkInput(path);
    file_size_ = network_ ? 0 : FileSizeOf(path);
    // Every file starts afresh: its first frame is a key frame with timestamp 0.
    has_first_ts_ = false;
    first_ts_ = 0;
    delivered_ = 0;
    need_key_frame_ = false;
    has_timestamps_ = true;
    next_synthetic_ms_ = 0;
    counted_keys_.clear();
    counted_frames_ = 0;
    counted_to_end_ = false;
    playtime_ = 0;

    if (open_input(&input_, path) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D FileAnalyzer::open_file(%s) cannot read the input\n", log_path.c_str()));
        return -1;
    }
    av_dump_format(input_, 0, log_path.c_str(), 0);

    video_index_ = LastStreamOf(input_, AVMEDIA_TYPE_VIDEO);
    audio_index_ = LastStreamOf(input_, AVMEDIA_TYPE_AUDIO);
    if (video_index_ < 0)
    {
        ACE_ERROR((LM_ERROR, "%D FileAnalyzer::open_file(%s) has no video stream\n", log_path.c_str()));
        return -1;
    }
    video_context_ = ContextOf(input_->streams[video_index_]);
    if (audio_index_ >= 0)
        audio_context_ = ContextOf(input_->streams[audio_index_]);

    playtime_ = container_playtime();
    if (playtime_ <= 0 && !network_)
        playtime_ = estimate_playtime();
    if (playtime_ > 0 || network_)
        return 0;
    ACE_ERROR((LM_ERROR, "%D FileAnalyzer::open_file(%s) has no play time\n", log_path.c_str()));
    return -1;
}

int64_t FileAnalyzer::container_playtime() const
{
    return input_ && input_->duration > 0 ? input_->duration / 1000 : 0;
}

int64_t FileAnalyzer::get_playtime()
{
    if (!input_)
        return 0;
    const int64_t container = container_playtime();
    return container > 0 ? container : playtime_;
}

// A file whose container gives no duration: a second reader of the same file finds the first
// and the last timestamp of the video stream, or counts the frames of a stream that carries
// none. The analyzer's own input is not moved.
int64_t FileAnalyzer::estimate_playtime()
{
    AVFormatContext* probe = nullptr;
    if (open_input(&probe, path_) != 0 || video_index_ >= static_cast<int>(probe->nb_streams))
    {
        avformat_close_input(&probe);
        return 0;
    }
    const AVStream* st = probe->streams[video_index_];
    const AVRational tb = st->time_base;
    const int fps = EffectiveFileFrameRate(st);
    AVPacket* p = av_packet_alloc();
    int64_t first = AV_NOPTS_VALUE, last_end = AV_NOPTS_VALUE, frames = 0;
    bool at_end = false;

    // The head: the first timestamp.
    for (int n = 0; n < kEstimateHeadPackets;)
    {
        arm_deadline();
        if (av_read_frame(probe, p) < 0)
        {
            at_end = true;
            break;
        }
        if (p->stream_index == video_index_)
        {
            ++n;
            ++frames;
            const int64_t t = PacketTime(p);
            if (t != AV_NOPTS_VALUE)
            {
                first = first == AV_NOPTS_VALUE ? t : std::min(first, t);
                last_end = std::max(last_end == AV_NOPTS_VALUE ? t : last_end, t + std::max<int64_t>(p->duration, 0));
            }
        }
        av_packet_unref(p);
    }

    has_timestamps_ = first != AV_NOPTS_VALUE;
    int64_t playtime = 0;
    if (has_timestamps_)
    {
        // The tail: the last timestamp (a byte seek where the container allows one, else read on).
        if (!at_end && !(probe->iformat->flags & AVFMT_NO_BYTE_SEEK) && file_size_ > kEstimateTailBytes)
            av_seek_frame(probe, -1, file_size_ - kEstimateTailBytes, AVSEEK_FLAG_BYTE);
        while (!at_end)
        {
            arm_deadline();
            if (av_read_frame(probe, p) < 0)
                break;
            const int64_t t = PacketTime(p);
            if (p->stream_index == video_index_ && t != AV_NOPTS_VALUE)
                last_end = std::max(last_end, t + std::max<int64_t>(p->duration, 0));
            av_packet_unref(p);
        }
        playtime = ToMs(last_end - first, tb);
        if (playtime <= 0 && last_end >= first)
            playtime = 1000 / fps;  // a single frame
    }
    else
    {
        // No timestamps (raw elementary streams): count frames, scale by bytes beyond the budget.
        while (!at_end && avio_tell(probe->pb) < kEstimateScanBytes)
        {
            arm_deadline();
            if (av_read_frame(probe, p) < 0)
            {
                at_end = true;
                break;
            }
            frames += p->stream_index == video_index_ ? 1 : 0;
            av_packet_unref(p);
        }
        const int64_t read = avio_tell(probe->pb);
        if (!at_end && read > 0 && file_size_ > read)
            frames = static_cast<int64_t>(static_cast<double>(frames) * file_size_ / read);
        playtime = frames * 1000 / fps;
    }
    av_packet_free(&p);
    avformat_close_input(&probe);
    ACE_DEBUG((LM_DEBUG, "%D FileAnalyzer estimated playtime:%q (timestamps:%d)\n", playtime,
               has_timestamps_ ? 1 : 0));
    return playtime;
}

int FileAnalyzer::video_codecid_locked() const
{
    if (!input_ || video_index_ < 0)
        return 0;
    const AVCodecID codec = input_->streams[video_index_]->codecpar->codec_id;
    if (codec == AV_CODEC_ID_NONE)
        return 0;
    const int wire = wirecodec::WireIdOf(codec);
    if (wire >= 0)
        return wire;
    // Codecs no reader decodes keep FFmpeg's number, unless that number names a decoded codec
    // in the stream header's numbering (rawvideo 13, indeo3 28, fic 174): those read as 0.
    return wirecodec::FindRow(static_cast<int32_t>(codec)) ? 0 : static_cast<int>(codec);
}

int FileAnalyzer::get_video_codecid()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return video_codecid_locked();
}

int FileAnalyzer::get_frame_rate()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!input_ || video_index_ < 0)
        return 0;
    return EffectiveFileFrameRate(input_->streams[video_index_]);
}

int FileAnalyzer::get_width() { return 0; }
int FileAnalyzer::get_height() { return 0; }
int FileAnalyzer::get_pos() { return 0; }
int FileAnalyzer::get_played_frames() { return 0; }

int FileAnalyzer::read_av_frame(int&, char*, int, int&, int64_t&) { return 0; }
int FileAnalyzer::read_audio_frame(int&, char*, int, int&, int64_t&) { return 0; }

int FileAnalyzer::read_packet_locked(AVPacket* packet)
{
    for (;;)
    {
        arm_deadline();
        const int rc = av_read_frame(input_, packet);
        if (rc != AVERROR(EAGAIN) || abort_)
            return rc;
        os::Sleep(5);
    }
}

int FileAnalyzer::read_video_frame(int& type, char* buf, int buflen, int& len, int64_t& ts)
{
    len = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!input_ || !packet_)
        return -1;
    const AVStream* st = input_->streams[video_index_];
    for (;;)
    {
        if (read_packet_locked(packet_) < 0)
            return -1;
        if (packet_->stream_index != video_index_)
        {
            av_packet_unref(packet_);
            continue;
        }
        const double synthetic_ms = next_synthetic_ms_;
        if (!has_timestamps_)
            next_synthetic_ms_ += 1000.0 / EffectiveFileFrameRate(st);
        if ((delivered_ == 0 || need_key_frame_) && !(packet_->flags & AV_PKT_FLAG_KEY))
        {
            av_packet_unref(packet_);
            continue;
        }
        need_key_frame_ = false;
        if (!annexb_->convert(input_->streams[video_index_], packet_))
        {
            av_packet_unref(packet_);
            continue;
        }
        len = std::min(packet_->size, std::max(buflen, 0));
        if (len > 0)
            std::memcpy(buf, packet_->data, static_cast<size_t>(len));
        ++delivered_;

        const int64_t t = PacketTime(packet_);
        if (t == AV_NOPTS_VALUE || !has_timestamps_)
        {
            ts = static_cast<int64_t>(synthetic_ms);
        }
        else
        {
            const int64_t ms = ToMs(t, st->time_base);
            if (!has_first_ts_)
            {
                has_first_ts_ = true;
                first_ts_ = ms;
            }
            ts = ms - first_ts_;
        }
        type = (packet_->flags & AV_PKT_FLAG_KEY) ? 1 : 2;
        av_packet_unref(packet_);
        return 0;
    }
}

// The timestamp (ms, the stream's own origin) of the next video key frame; INT64_MIN when
// none comes within a few hundred video frames (or before the end).
int64_t FileAnalyzer::peek_key_frame_ms()
{
    const AVStream* st = input_->streams[video_index_];
    for (int frames = 0; frames < kPeekFrames && read_packet_locked(packet_) >= 0;)
    {
        const bool video = packet_->stream_index == video_index_;
        const bool key = video && (packet_->flags & AV_PKT_FLAG_KEY);
        const int64_t t = PacketTime(packet_);
        av_packet_unref(packet_);
        if (key && t != AV_NOPTS_VALUE)
            return ToMs(t, st->time_base);
        frames += video ? 1 : 0;
    }
    return INT64_MIN;
}

// Seeks to the key frame at or before `ms`. Demuxers without an index (MPEG-TS) land near the
// target, before or after it, or after the last key frame of the file: the landing is looked
// at, the seek aims earlier while it is late or finds no key frame, then moves on to the last
// key frame at or before the target. A target before the first key frame, or one that no aim
// reaches, goes to the start.
bool FileAnalyzer::seek_by_time(int64_t ms)
{
    AVStream* st = input_->streams[video_index_];
    auto seek = [&](int64_t at_ms) {
        const int64_t t = av_rescale_q(at_ms, AVRational{1, 1000}, st->time_base);
        arm_deadline();
        return avformat_seek_file(input_, video_index_, INT64_MIN, t, t, 0) >= 0;
    };
    int64_t origin = first_ts_;
    if (!has_first_ts_)
    {
        // A seek before the first read: times still count from the file's first key frame.
        origin = st->start_time != AV_NOPTS_VALUE ? ToMs(st->start_time, st->time_base) : 0;
        if (!seek(origin))
            return false;
        const int64_t first_key = peek_key_frame_ms();
        if (first_key != INT64_MIN)
        {
            has_first_ts_ = true;
            first_ts_ = origin = first_key;
        }
    }
    const int64_t target = ms + origin;
    ACE_DEBUG((LM_DEBUG, "%D avformat_seek_file(%q :%q)\n", static_cast<ACE_INT64>(target),
               static_cast<ACE_INT64>(get_playtime())));
    // Past the end the aim is the end; the landing walks on to the last key frame.
    int64_t aim = get_playtime() > 0 ? std::min(target, origin + get_playtime()) : target;
    int64_t step_back = kFirstStepBackMs;
    for (int attempt = 0; attempt < kSeekAttempts; ++attempt)
    {
        if (!seek(aim))
            return false;
        const int64_t landed = peek_key_frame_ms();
        if (landed != INT64_MIN && landed <= target)
        {
            int64_t best = landed;
            for (int64_t k = peek_key_frame_ms(); k != INT64_MIN && k <= target; k = peek_key_frame_ms())
                best = k;
            if (best != landed && seek(best) && peek_key_frame_ms() == best)
                return seek(best);
            return seek(aim);
        }
        if (aim <= origin)
            break;
        const int64_t late_by = landed == INT64_MIN ? 0 : landed - target;
        aim = std::max(origin, aim - late_by - step_back);
        step_back *= 2;
    }
    return seek(origin);
}

// Streams without timestamps: a frame's time is its number over the frame rate. The frames
// are counted (once, from the start or from the last key frame counted before) up to the
// target, and the seek goes to the byte position of the last key frame at or before it.
// False when the demuxer gives no byte positions or the stream has no key frame there.
bool FileAnalyzer::seek_by_frame_count(int64_t ms)
{
    const double frame_ms = 1000.0 / EffectiveFileFrameRate(input_->streams[video_index_]);
    const int64_t target_frame = static_cast<int64_t>(static_cast<double>(ms) / frame_ms);
    if (!counted_to_end_ && counted_frames_ <= target_frame)
    {
        CountedKeyFrame from = counted_keys_.empty() ? CountedKeyFrame{0, 0} : counted_keys_.back();
        arm_deadline();
        if (avformat_seek_file(input_, video_index_, from.pos, from.pos, from.pos, AVSEEK_FLAG_BYTE) < 0)
            return false;
        for (int64_t frame = from.frame; frame <= target_frame;)
        {
            if (read_packet_locked(packet_) < 0)
            {
                counted_to_end_ = true;
                break;
            }
            if (packet_->stream_index == video_index_)
            {
                if ((packet_->flags & AV_PKT_FLAG_KEY) && packet_->pos >= 0 &&
                    (counted_keys_.empty() || frame > counted_keys_.back().frame))
                    counted_keys_.push_back({frame, packet_->pos});
                counted_frames_ = std::max(counted_frames_, ++frame);
            }
            av_packet_unref(packet_);
        }
    }
    auto after = std::upper_bound(counted_keys_.begin(), counted_keys_.end(), target_frame,
                                  [](int64_t f, const CountedKeyFrame& k) { return f < k.frame; });
    if (after == counted_keys_.begin())
        return false;
    const CountedKeyFrame& key = *(after - 1);
    arm_deadline();
    if (avformat_seek_file(input_, video_index_, key.pos, key.pos, key.pos, AVSEEK_FLAG_BYTE) < 0)
        return false;
    next_synthetic_ms_ = static_cast<double>(key.frame) * frame_ms;
    return true;
}

int FileAnalyzer::set_pos(int64_t ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!input_)
        return -1;
    need_key_frame_ = true;
    annexb_->flush();
    const int64_t playtime = get_playtime() > 0 ? get_playtime() : 180;
    ms = std::max<int64_t>(ms, 0);

    if (has_timestamps_ ? seek_by_time(ms) : seek_by_frame_count(ms))
        return 0;
    // By bytes: the target's share of the file (inputs whose own seek failed); the reader then
    // skips to the next key frame.
    if (file_size_ > 0)
    {
        const int64_t target = static_cast<int64_t>(static_cast<double>(std::min(ms, playtime)) / playtime * file_size_);
        ACE_DEBUG((LM_DEBUG, "%D avformat_seek_file(%q :%q)\n", target, playtime));
        arm_deadline();
        if (avformat_seek_file(input_, video_index_, 0, target, file_size_, AVSEEK_FLAG_BYTE) >= 0)
        {
            next_synthetic_ms_ = static_cast<double>(std::min(ms, playtime));
            return 0;
        }
    }
    return -1;
}

void FileAnalyzer::close_locked()
{
    avformat_close_input(&input_);
    annexb_->reset();
    avcodec_free_context(&video_context_);
    avcodec_free_context(&audio_context_);
    video_index_ = -1;
    audio_index_ = -1;
}

int FileAnalyzer::close_file()
{
    ACE_DEBUG((LM_DEBUG, "%D FileAnalyzer::close_file(ctx: %q)\n",
               static_cast<ACE_INT64>(reinterpret_cast<intptr_t>(input_))));
    // A read blocked on a network input gives up at once.
    abort_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    close_locked();
    abort_ = false;
    return 0;
}

AVCodecContext* FileAnalyzer::get_context(int index)
{
    return index == 1 ? audio_context_ : video_context_;
}
