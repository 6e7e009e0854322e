/*
 * Receives the packets of one stream from Ice and passes them to a sink that can be replaced or
 * dropped at any time. Each delivery picks up the sink and counts itself as active under the
 * mutex, then calls the sink unlocked. Changing the sink waits for that count to fall, so the old
 * one is no longer in use by other threads afterwards.
 */
#include "IceStreamCallbackImpl.h"

#include <ace/Log_Msg.h>

#include "Utils/TimeEventEx.h"

namespace {
// The servant whose delivery runs on this thread, so that a sink that drops its own stream
// from inside a delivery does not wait for itself.
thread_local const IceStreamCallbackImpl* t_delivering = nullptr;

// Thins the log as packets add up: 1 to 6, then 99, 199 and so on to 999, then 9999, 19999 and
// every 10000th after.
bool ShouldLog(int count)
{
    return count <= 6 || (count < 1000 && count % 100 == 99) || count % 10000 == 9999;
}
}  // namespace

IceStreamCallbackImpl::IceStreamCallbackImpl(ICodecSink* sink)
    : sink_(sink), base_tick_(static_cast<int64_t>(TimeEventEx::instance()->tick_count()))
{
}

IceStreamCallbackImpl::~IceStreamCallbackImpl()
{
    ACE_DEBUG((LM_INFO, "%D destruct=> ~IceStreamCallbackImpl()\n"));
}

int IceStreamCallbackImpl::set_sink(ICodecSink* sink)
{
    std::unique_lock<std::mutex> lock(mutex_);
    sink_ = sink;
    // A call from inside this servant's own delivery tolerates one active delivery, its own.
    const int own = t_delivering == this ? 1 : 0;
    idle_.wait(lock, [&] { return active_ <= own; });
    return 0;
}

int IceStreamCallbackImpl::set_keep_timestamps(int keep)
{
    std::lock_guard<std::mutex> lock(mutex_);
    keep_timestamps_ = keep;
    return 0;
}

int IceStreamCallbackImpl::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

int64_t IceStreamCallbackImpl::next_live_timestamp()
{
    int64_t rel = static_cast<int64_t>(TimeEventEx::instance()->tick_count()) - base_tick_;
    // Strictly increasing: if the last value was 40 and the clock still gives 40, the result is
    // 41. Call with mutex_ held.
    last_ts_ = rel > last_ts_ ? rel : last_ts_ + 1;
    return last_ts_;
}

Ice::Int IceStreamCallbackImpl::realdata(const std::string&, Ice::Int kind, Ice::Int rate, Ice::Int type,
                                         const N::ByteSeq& data, Ice::Long timestamp, const Ice::Current&)
{
    FrameInfo info{};
    info.frame_type = static_cast<int16_t>(type);
    info.frame_rate = rate;
    info.timestamp = timestamp;

    ICodecSink* sink;
    int count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count = ++count_;
        if (!keep_timestamps_)
            info.timestamp = next_live_timestamp();
        sink = sink_;
        // Counted under the same lock that reads sink_, so set_sink() cannot miss this delivery.
        if (sink)
            ++active_;
    }
    if (ShouldLog(count))
        ACE_DEBUG((LM_INFO, "%T IceStreamCallbackImpl::realdata_callback(type:%d len:%d ts:%q cc:%d)\n", type,
                   static_cast<int>(data.size()), static_cast<long long>(timestamp), count));
    if (!sink)
        return -1;

    const IceStreamCallbackImpl* outer = t_delivering;
    t_delivering = this;
    int rc = -1;
    try
    {
        rc = sink->realdata_callback(kind, data.empty() ? nullptr : reinterpret_cast<const char*>(&data[0]),
                                     static_cast<int>(data.size()), &info);
    }
    catch (...)
    {
        // Swallowed so that the count below is always taken back; otherwise set_sink() would wait
        // forever.
        rc = -1;
    }
    t_delivering = outer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --active_;
    }
    idle_.notify_all();
    return rc;
}
