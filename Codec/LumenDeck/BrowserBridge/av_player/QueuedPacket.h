// Stream packets as the players keep them between the source's thread and their own, and
// the codec a player opens for a stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "Utils/CodecSink.h"
#include "Utils/StreamRecords.h"

// One stream packet as the source delivered it, with the player's own copy of the bytes.
struct QueuedPacket
{
    int kind = 0;
    FrameInfo info{};
    std::vector<char> data;

    // A copy of a delivery (the bytes are borrowed for the call only).
    static QueuedPacket Copy(int kind, const char* data, int len, const FrameInfo& info)
    {
        QueuedPacket p;
        p.kind = kind;
        p.info = info;
        if (len > 0)
            p.data.assign(data, data + len);
        return p;
    }
};

// The codec a stream is decoded or packaged as, from its first packet: H.265 or MPEG-4 Part 2
// when that is a StreamHeader1 naming 173, 174 or 13 (the number as written), else H.264 in
// the older numbering (28), the decoders' and the packager's default.
inline int StreamCodecOf(const QueuedPacket& first)
{
    if (first.info.frame_type == 0 && first.data.size() >= StreamHeader1::kSize)
    {
        int32_t id = StreamHeader1::ReadInt(first.data.data(), StreamHeader1::kCodecOffset);
        if (id == kWireCodecHevc || id == kWireCodecHevcOld || id == kWireCodecMpeg4Old)
            return id;
    }
    return kWireCodecH264Old;
}

// The live players' overload rule: with more than `max_waiting` packets waiting, a packet is
// dropped, and so is every later one up to the next key frame, so that the decoder starts
// again on a clean picture. Called under the queue's lock (PacketQueue::push_if).
class DropToKeyFrame
{
public:
    explicit DropToKeyFrame(size_t max_waiting) : max_(max_waiting) {}
    // True when the packet may be queued; *started is set when this packet began a drop.
    bool admit(size_t waiting, bool key, bool* started)
    {
        *started = false;
        if (waiting > max_)
        {
            *started = !dropping_;
            dropping_ = true;
            return false;
        }
        if (key)
            dropping_ = false;
        return !dropping_;
    }

private:
    size_t max_;
    bool dropping_ = false;
};

// A queue of packets with its own plain lock; the player's thread waits on it for the next.
class PacketQueue
{
public:
    // Appends when `admit(waiting)` (called under the lock with the number of packets
    // already waiting) says so; true when it was appended.
    template <class Admit>
    bool push_if(QueuedPacket&& packet, Admit admit)
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!admit(packets_.size()))
                return false;
            packets_.push_back(std::move(packet));
        }
        arrived_.notify_one();
        return true;
    }
    void push(QueuedPacket&& packet)
    {
        push_if(std::move(packet), [](size_t) { return true; });
    }
    // The head packet, if any.
    bool pop(QueuedPacket* packet)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (packets_.empty())
            return false;
        *packet = std::move(packets_.front());
        packets_.pop_front();
        return true;
    }
    // Waits at most timeout_ms for a packet (or a wake()); returns at once when one waits.
    void wait(int timeout_ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !packets_.empty() || woken_; });
        woken_ = false;
    }
    // Ends a wait() at once (a stop).
    void wake()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            woken_ = true;
        }
        arrived_.notify_all();
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return packets_.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        packets_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<QueuedPacket> packets_;
    bool woken_ = false;
};
