#include "AVPlayerLive.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DadiveR3/ClassIds.h"
#include "FrameGeometry.h"
#include "SnapshotFile.h"
#include "Utils/Configure.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {

typedef ACE_Guard<ACE_Recursive_Thread_Mutex> Guard;

// Numbers the raw dumps of the process; the first is 1.
std::atomic<int> g_dump_counter{0};

// Pictures larger than this on a side are not kept (no decoder produces them).
const int kMaxPictureSide = 16384;

bool Every(int n) { return n < 5 || n % 100 == 0; }

}  // namespace

AVPlayerLive::AVPlayerLive(PipelineFactory* factory, PlayerOwner* owner, Timings timings)
    : factory_(factory), owner_(owner), timings_(timings)
{
    scaler_ = factory_->make<Ix_CodecSwscale>(clsid::kCodecSwscale);
}

AVPlayerLive::~AVPlayerLive()
{
    if (dump_)
        std::fclose(dump_);
}

int AVPlayerLive::real_play(StreamOpenParam request, std::string* sessid)
{
    sessid_ = sessid ? *sessid : std::string();
    request_ = request;
    last_picture_ms_ = MonotonicMs();
    // The thread's own reference, given back in close().
    add_ref();
    if (activate(THR_NEW_LWP | THR_DETACHED, 1) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerLive::real_play(%s) thread start fail\n", sessid_.c_str()));
        release();
        return -1;
    }
    return 0;
}

int AVPlayerLive::real_stop(std::string)
{
    stop_requested_ = 1;
    {
        std::lock_guard<std::mutex> wake(wake_mutex_);
        packet_pending_ = true;
    }
    packet_arrived_.notify_one();
    return 0;
}

int AVPlayerLive::real_ptz_control(std::string, int command, int stop_flag, int index, int speed, std::vector<int>)
{
    Guard guard(mutex_);
    ptz_command_ = command;
    ptz_stop_flag_ = stop_flag;
    ptz_index_ = index;
    ptz_speed_ = speed;
    ptz_values_.clear();
    ptz_pending_ = 1;
    return 0;
}

void AVPlayerLive::open_dump()
{
    if (Configure::instance()->get_int("DEBUG", "enable", 0) == 0)
        return;
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string name = FormatString("%s/tmp/%s_%d.es", InstallRoot().c_str(), stamp, ++g_dump_counter);
    MakeDirs(name);
    dump_ = std::fopen(name.c_str(), "wb");
    if (!dump_)
        ACE_ERROR((LM_ERROR, "%D raw dump %s cannot be opened\n", name.c_str()));
}

int AVPlayerLive::ChooseCodec(const QueuedPacket& first)
{
    if (first.info.frame_type == 0 && first.data.size() >= StreamHeader1::kSize)
    {
        int32_t id = StreamHeader1::ReadInt(first.data.data(), StreamHeader1::kCodecOffset);
        if (id == kWireCodecHevc || id == kWireCodecHevcOld)
            return id;
    }
    return kWireCodecH264Old;
}

void AVPlayerLive::process_packet(QueuedPacket& packet, Ix_CodecStreamPlayer* stream_player,
                                  Ix_CodecStreamDecoder* decoder)
{
    if (ptz_pending_)
    {
        int command, stop_flag, index, speed;
        std::vector<int> values;
        {
            Guard guard(mutex_);
            command = ptz_command_;
            stop_flag = ptz_stop_flag_;
            index = ptz_index_;
            speed = ptz_speed_;
            values = ptz_values_;
            ptz_pending_ = 0;
        }
        if (stream_player)
            stream_player->ptz_control(command, stop_flag, index, speed, values);
    }
    if (!codec_chosen_)
    {
        codec_chosen_ = true;
        const int codec = ChooseCodec(packet);
        int rc = decoder ? decoder->open_stream(0, 0, codec) : -1;
        ACE_DEBUG((LM_INFO, "%D AVPlayerLive(%s) open_stream(codec:%d) ret:%d\n", sessid_.c_str(), codec, rc));
    }
    const int frame_type = packet.info.frame_type;
    if (dump_ && frame_type != 0)
        std::fwrite(packet.data.data(), 1, packet.data.size(), dump_);
    // Audio and keep-alive packets carry nothing for a video decoder.
    if (decoder && frame_type != kFrameAudio && frame_type != kFrameNoData)
        decoder->input_data(frame_type, packet.info.frame_rate, packet.data.data(),
                            static_cast<int>(packet.data.size()), packet.info.timestamp);
}

int AVPlayerLive::svc()
{
    XComPtr<Ix_CodecStreamPlayer> stream_player = factory_->make<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    XComPtr<Ix_CodecStreamDecoder> decoder = factory_->make<Ix_CodecStreamDecoder>(clsid::kCodecStreamDecoder);
    open_dump();

    if (stream_player)
    {
        // Every live stream goes through the child stream process.
        stream_player->set_stream_strategy(STREAM_STRATEGY_ALL);
        stream_player->set_callback(this);
        int rc = stream_player->realdata_play(0, request_);
        ACE_DEBUG((LM_INFO, "%D AVPlayerLive::realdata_play(sessid:%s pro:%d ip:%s port:%d ch:%d stream:%d sn:%s url:%s) ret:%d\n",
                   sessid_.c_str(), request_.protocol, RedactUrlsInText(request_.ipaddr).c_str(), request_.port,
                   request_.channel, request_.stream, RedactUrlsInText(request_.chann_sn).c_str(),
                   RedactUrl(request_.url).c_str(), rc));
    }
    else
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerLive(%s): no stream player, the session ends\n", sessid_.c_str()));
    }
    if (decoder)
        decoder->set_callback(this);

    last_picture_ms_ = MonotonicMs();
    os::Sleep(kPollMs);
    while (!stop_requested_ && MonotonicMs() - last_picture_ms_ <= static_cast<uint64_t>(timings_.no_picture_ms))
    {
        // Everything waiting is decoded before the next pause, so a burst does not age.
        for (;;)
        {
            QueuedPacket packet;
            {
                Guard guard(mutex_);
                if (packets_.empty())
                    break;
                packet = std::move(packets_.front());
                packets_.pop_front();
            }
            process_packet(packet, stream_player.get(), decoder.get());
            if (stop_requested_)
                break;
        }
        std::unique_lock<std::mutex> wake(wake_mutex_);
        packet_arrived_.wait_for(wake, std::chrono::milliseconds(kPollMs), [this] { return packet_pending_; });
        packet_pending_ = false;
    }

    ACE_DEBUG((LM_INFO, "%D AVPLAYER::instance()->real_stop(%s)\n", sessid_.c_str()));
    if (owner_)
        owner_->real_stop(sessid_);
    os::Sleep(timings_.end_wait_ms);
    if (dump_)
    {
        std::fclose(dump_);
        dump_ = nullptr;
    }
    // Releasing the stream player ends the stream and the source's threads.
    decoder.release();
    stream_player.release();
    {
        Guard guard(mutex_);
        packets_.clear();
    }
    return 0;
}

int AVPlayerLive::close(u_long)
{
    ACE_DEBUG((LM_INFO, "%D AVPlayerLive::close(pro:%d stream:%d sn:%s)\n", request_.protocol, request_.stream,
               RedactUrlsInText(request_.chann_sn).c_str()));
    release();  // the thread's reference; the last one destroys the player
    return 0;
}

int AVPlayerLive::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    if (!info || len < 0 || (len > 0 && !data))
        return 0;
    QueuedPacket packet;
    packet.kind = kind;
    packet.info = *info;
    packet.data.assign(data, data + len);

    Guard guard(mutex_);
    if (packets_.size() > kMaxQueued)
    {
        if (!drop_until_key_)
            ACE_DEBUG((LM_INFO, "%D AVPlayerLive(%s) queue full, dropping up to the next key frame\n",
                       sessid_.c_str()));
        drop_until_key_ = 1;
        return 0;
    }
    if (info->frame_type == kFrameKey)
        drop_until_key_ = 0;
    if (drop_until_key_)
        return 0;
    packets_.push_back(std::move(packet));
    guard.release();
    {
        std::lock_guard<std::mutex> wake(wake_mutex_);
        packet_pending_ = true;
    }
    packet_arrived_.notify_one();
    return 0;
}

int AVPlayerLive::decframe_callback(PicturePlanes* planes, PictureInfo* info)
{
    if (!planes || !info || !planes->y || !planes->u || !planes->v)
        return 0;
    const int w = info->width;
    const int h = info->height;
    if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide)
        return 0;
    last_picture_ms_ = MonotonicMs();

    const size_t y_bytes = static_cast<size_t>(w) * h;
    const size_t c_bytes = y_bytes / 4;
    const size_t picture = y_bytes * 3 / 2;
    Guard guard(mutex_);
    if (w != picture_width_ || h != picture_height_)
        size_epoch_ = frame_count_;
    if (ring_.size() < picture * kRingSlots)
        ring_.assign(picture * kRingSlots, 0);
    uint8_t* slot = ring_.data() + static_cast<size_t>(frame_count_ % kRingSlots) * picture;
    ++frame_count_;
    std::memcpy(slot, planes->y, y_bytes);
    std::memcpy(slot + y_bytes, planes->u, c_bytes);
    std::memcpy(slot + y_bytes + c_bytes, planes->v, c_bytes);
    picture_width_ = w;
    picture_height_ = h;
    const int count = frame_count_;
    guard.release();
    if (Every(count - 1) && count < 1000)
        ACE_DEBUG((LM_DEBUG, "%D AVPlayerLive(%s) picture %d (%dx%d)\n", sessid_.c_str(), count, w, h));
    {
        std::lock_guard<std::mutex> wake(wake_mutex_);
        pictures_ = count;
    }
    picture_decoded_.notify_all();
    return 0;
}

void AVPlayerLive::wait_frame(int seq, int timeout_ms)
{
    std::unique_lock<std::mutex> wake(wake_mutex_);
    picture_decoded_.wait_for(wake, std::chrono::milliseconds(timeout_ms), [&] { return pictures_ > seq; });
}

uint64_t AVPlayerLive::picture_bytes() const
{
    return static_cast<uint64_t>(picture_width_) * picture_height_ * 3 / 2;
}

int AVPlayerLive::get_frame(int width, int height, char* destination, int* seq, int frame_type)
{
    if (!seq)
        return -1;
    Guard guard(mutex_);
    const int n = frame_count_;
    if (n < 1 || *seq >= n)
        return 0;
    int oldest = n - kRingSlots;
    if (oldest < size_epoch_)
        oldest = size_epoch_;
    if (*seq < oldest)
        *seq = oldest;
    const uint64_t slot_bytes = picture_bytes();
    const char* slot = reinterpret_cast<const char*>(ring_.data()) + (*seq % kRingSlots) * slot_bytes;
    *seq += 1;

    if (frame_geometry::PictureBytes(width, height, frame_type) == 0)
        return 1;  // a zero-sized picture: the chunk is the header alone
    if (width == picture_width_ && height == picture_height_ && frame_type == 0)
    {
        std::memcpy(destination, slot, slot_bytes);
        return 1;
    }
    int length = 0;
    if (scaler_ &&
        scaler_->set_format(PIXEL_CODE_I420, picture_width_, picture_height_,
                            frame_type ? PIXEL_CODE_BGRA : PIXEL_CODE_I420, width, height, 0) == 0 &&
        scaler_->scale(slot, static_cast<int>(slot_bytes), destination, &length) == 0)
        return 1;
    static std::atomic<int> failures{0};
    if (Every(failures++))
        ACE_ERROR((LM_ERROR, "%D AVPlayerLive(%s) picture %dx%d cannot be scaled to %dx%d type %d\n",
                   sessid_.c_str(), picture_width_, picture_height_, width, height, frame_type));
    return 0;
}

int AVPlayerLive::real_snap(std::string, std::string file_path, std::vector<unsigned char>* jpeg)
{
    if (!jpeg)
        return -1;
    std::vector<uint8_t> picture;
    int w = 0;
    int h = 0;
    {
        Guard guard(mutex_);
        if (ring_.empty() || frame_count_ < 1)
            return -1;
        // The newest picture of the ring.
        const uint64_t bytes = picture_bytes();
        const uint8_t* slot = ring_.data() + ((frame_count_ - 1) % kRingSlots) * bytes;
        picture.assign(slot, slot + bytes);
        w = picture_width_;
        h = picture_height_;
    }
    try
    {
        cv::Mat yuv(h * 3 / 2, w, CV_8UC1, picture.data());
        cv::Mat bgr;
        cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
        std::vector<uchar> encoded;
        if (!cv::imencode(".jpg", bgr, encoded, {cv::IMWRITE_JPEG_QUALITY, 85}))
        {
            ACE_ERROR((LM_ERROR, "%D AVPlayerLive(%s) JPEG encoding fail\n", sessid_.c_str()));
            return -1;
        }
        jpeg->assign(encoded.begin(), encoded.end());
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerLive(%s) snapshot of %dx%d fail: %s\n", sessid_.c_str(), w, h, e.what()));
        jpeg->clear();
        return -1;
    }
    snapshot_file::Write(file_path, *jpeg);
    return 0;
}

size_t AVPlayerLive::queued_packets()
{
    Guard guard(mutex_);
    return packets_.size();
}

int AVPlayerLive::frame_count()
{
    Guard guard(mutex_);
    return frame_count_;
}
