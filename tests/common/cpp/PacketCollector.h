// A sink that keeps a copy of every packet a source hands it (kind, bytes, FrameInfo) and lets
// a test wait for a condition on them. Header-only: the test folders that use it already see
// the foundation's headers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Utils/CodecSink.h"
#include "Utils/StreamRecords.h"

struct CollectedPacket
{
    int kind;
    std::string data;
    FrameInfo info;
    bool null_data;  // the source passed no buffer at all
};

class PacketCollector : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override
    {
        CollectedPacket p;
        p.kind = kind;
        p.null_data = data == nullptr;
        p.data.assign(data ? data : "", data && len > 0 ? static_cast<size_t>(len) : 0);
        std::memset(&p.info, 0xff, sizeof(p.info));
        if (info)
            p.info = *info;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            packets_.push_back(std::move(p));
        }
        changed_.notify_all();
        return 0;
    }

    std::vector<CollectedPacket> packets() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_.size();
    }
    bool wait_until(const std::function<bool(const std::vector<CollectedPacket>&)>& ready, int timeout_ms) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return ready(packets_); });
    }
    bool wait_for_count(size_t n, int timeout_ms) const
    {
        return wait_until([n](const std::vector<CollectedPacket>& p) { return p.size() >= n; }, timeout_ms);
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<CollectedPacket> packets_;
};

// Frames (packets with data that are no StreamHeader1) among `packets`.
inline size_t FrameCount(const std::vector<CollectedPacket>& packets)
{
    size_t n = 0;
    for (const CollectedPacket& p : packets)
        n += !p.data.empty() && !StreamHeader1::IsHeader(p.data.data(), static_cast<int>(p.data.size())) ? 1 : 0;
    return n;
}
