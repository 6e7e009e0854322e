#include "VideoStreamPublisher.h"

#include <chrono>

#include <ace/Log_Msg.h>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/LogThrottle.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {

const char kContainer[] = ".flv";
// The stream strategy of the live FLV stream: the source is played directly.
const int kDirectStrategy = 0;

// Falls behind and refused packets, by count (1 is the first): the first three, then one in 100.
constexpr LogThrottle kDropLog(3, 100);

}  // namespace

VideoStreamPublisher::VideoStreamPublisher(PipelineFactory* factory, const StreamOpenParam& request,
                                           PublisherLimits limits)
    : factory_(factory), request_(request), limits_(limits)
{
    thr_mgr(&threads_);
}

VideoStreamPublisher::~VideoStreamPublisher()
{
    stop();
}

int VideoStreamPublisher::open(void*)
{
    last_frame_ms_ = MonotonicMs();
    if (activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D VideoStreamPublisher: thread start fail\n"));
        end_stream("no thread");
        return -1;
    }
    started_ = true;
    return 0;
}

int VideoStreamPublisher::stop()
{
    {
        std::lock_guard<std::mutex> lock(stop_mutex_);
        stop_requested_ = true;
    }
    stop_wake_.notify_all();
    if (started_)
    {
        wait();
        started_ = false;
    }
    return 0;
}

void VideoStreamPublisher::end_stream(const char* why)
{
    if (!ended_.exchange(true))
        ACE_DEBUG((LM_INFO, "%D VideoStreamPublisher: the stream ends (%s)\n", why));
    queued_.notify_all();
}

int VideoStreamPublisher::svc()
{
    XComPtr<Ix_CodecStreamPlayer> player = factory_->make<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    XComPtr<Ix_CodecStreamPackager> packager = factory_->make<Ix_CodecStreamPackager>(clsid::kCodecStreamPackager);
    if (!player || !packager)
    {
        ACE_ERROR((LM_ERROR, "%D VideoStreamPublisher: no %s\n", player ? "packager" : "stream player"));
        end_stream("no MediaPipeline objects");
    }
    else
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            packager_ = packager.get();
        }
        player->set_stream_strategy(kDirectStrategy);
        player->set_callback(this);
        const int rc = player->realdata_play(0, request_);
        ACE_DEBUG((LM_INFO,
                   "%D VideoStreamPublisher::realdata_play(pro:%d ip:%s port:%d ch:%d stream:%d sn:%s url:%s) ret:%d\n",
                   request_.protocol, RedactUrlsInText(request_.ipaddr).c_str(), request_.port, request_.channel,
                   request_.stream, RedactUrlsInText(request_.chann_sn).c_str(), RedactUrl(request_.url).c_str(), rc));
        if (rc < 0)
            end_stream("the play failed");
    }

    {
        std::unique_lock<std::mutex> lock(stop_mutex_);
        stop_wake_.wait(lock, [this] { return stop_requested_; });
    }

    // A delivery in progress finishes first; later ones leave the packager alone.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    if (player)
    {
        player->realstop();
        player.release();  // the source ends its threads: nothing is delivered after this
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (packager_ && opening_.opened())
            packager_->close_stream();
        packager_ = nullptr;
    }
    packager.release();
    return 0;
}

int VideoStreamPublisher::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    if (!info)
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !packager_ || ended_)
        return 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    switch (opening_.take(data, len, *info, &bytes, &size))
    {
    case LiveFlvOpening::kSkip:
        return 0;
    case LiveFlvOpening::kOpen:
        last_frame_ms_ = MonotonicMs();
        if (!open_container(*info))
            return 0;
        break;
    case LiveFlvOpening::kPack:
        last_frame_ms_ = MonotonicMs();
        break;
    case LiveFlvOpening::kRefuse:
        end_stream("its codec, MPEG-4 Part 2, does not go into FLV");
        return 0;
    }
    pack(kind, *info, bytes, size);
    return 0;
}

bool VideoStreamPublisher::open_container(const FrameInfo& info)
{
    buffer_.resize(kPackageBufferSize);
    const std::vector<uint8_t>& sets = opening_.parameter_sets();
    packager_->set_codec(0, opening_.packager_codec());
    int header_len = 0;
    const int rc = packager_->open_stream2(kContainer, opening_.width(), opening_.height(), opening_.fps(),
                                           reinterpret_cast<const char*>(sets.data()), static_cast<int>(sets.size()),
                                           buffer_.data(), kPackageBufferSize, &header_len);
    ACE_DEBUG((LM_INFO, "%D VideoStreamPublisher: FLV opened (codec:%d %dx%d fps:%d sets:%d header:%d, %d packets before) ret:%d\n",
               opening_.packager_codec(), opening_.width(), opening_.height(), opening_.fps(),
               static_cast<int>(sets.size()), header_len, opening_.skipped(), rc));
    if (rc != 0 || header_len <= 0 || header_len > kPackageBufferSize)
    {
        end_stream("the container did not open");
        return false;
    }
    PublishedPacket header;
    header.kind = kSinkKindStream;
    header.info = info;
    header.header = true;
    header.bytes.assign(buffer_.data(), buffer_.data() + header_len);
    enqueue(std::move(header));
    // The opening frame is stamped 1, and every later one by its distance from it.
    time_base_ = info.timestamp - 1;
    return true;
}

void VideoStreamPublisher::pack(int kind, const FrameInfo& info, const uint8_t* bytes, size_t size)
{
    const bool key = info.frame_type == kFrameKey;
    if (skipping_ && !key)
    {
        ++dropped_;
        return;
    }
    const int64_t relative = info.timestamp > time_base_ ? info.timestamp - time_base_ : 0;
    int out_len = 0;
    const int rc = packager_->input_data(info.frame_type, reinterpret_cast<const char*>(bytes), static_cast<int>(size),
                                         relative, buffer_.data(), kPackageBufferSize, &out_len);
    if (rc != 0 || out_len > kPackageBufferSize)
    {
        // The frame is lost; frames that refer to it are of no use until the next key frame.
        skipping_ = true;
        ++dropped_;
        if (kDropLog(++pack_failures_))
            ACE_ERROR((LM_ERROR, "%D VideoStreamPublisher: frame of %d bytes refused by the packager (%d so far)\n",
                       static_cast<int>(size), pack_failures_));
        return;
    }
    if (out_len <= 0)
        return;
    PublishedPacket packet;
    packet.kind = kind;
    packet.info = info;
    packet.bytes.assign(buffer_.data(), buffer_.data() + out_len);

    const bool full = queued_bytes_ + packet.bytes.size() > limits_.max_queued_bytes ||
                      queue_.size() + 1 > limits_.max_queued_packets;
    if (full)
    {
        // The session fell behind: what it has not taken is stale. The header stays.
        int dropped = 0;
        for (auto it = queue_.begin(); it != queue_.end();)
        {
            if (it->header)
            {
                ++it;
                continue;
            }
            queued_bytes_ -= it->bytes.size();
            it = queue_.erase(it);
            ++dropped;
        }
        dropped_ += dropped;
        if (kDropLog(++falls_behind_))
            ACE_DEBUG((LM_INFO, "%D VideoStreamPublisher: the reader fell behind (%d times), %d packets dropped (%d so far)\n",
                       falls_behind_, dropped, dropped_));
        if (!key)
        {
            skipping_ = true;
            ++dropped_;
            return;
        }
    }
    if (key)
        skipping_ = false;
    enqueue(std::move(packet));
}

void VideoStreamPublisher::enqueue(PublishedPacket packet)
{
    queued_bytes_ += packet.bytes.size();
    queue_.push_back(std::move(packet));
    if (writer_)
        drain_locked();
    else
        queued_.notify_one();
}

void VideoStreamPublisher::set_writer(PacketWriter* writer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    writer_ = writer;
}

bool VideoStreamPublisher::drain()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return drain_locked();
}

bool VideoStreamPublisher::drain_locked()
{
    while (writer_ && !write_refused_ && !queue_.empty() && writer_->has_room())
    {
        if (!writer_->write(queue_.front()))
        {
            write_refused_ = true;
            break;
        }
        queued_bytes_ -= queue_.front().bytes.size();
        queue_.pop_front();
    }
    return !write_refused_;
}

void VideoStreamPublisher::wait_end(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    queued_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return ended_.load(); });
}

int VideoStreamPublisher::get_frame(PublishedPacket* packet, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty())
        queued_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !queue_.empty() || ended_; });
    if (queue_.empty())
        return -1;
    *packet = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= packet->bytes.size();
    return 0;
}

uint64_t VideoStreamPublisher::idle_ms() const
{
    const uint64_t now = MonotonicMs();
    const uint64_t last = last_frame_ms_;
    return now > last ? now - last : 0;
}

size_t VideoStreamPublisher::queued_bytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_bytes_;
}

size_t VideoStreamPublisher::queued_packets() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

int VideoStreamPublisher::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}
