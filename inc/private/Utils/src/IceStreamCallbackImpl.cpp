/*
 * Passes stream packets that arrive as Ice calls on to an ICodecSink and manages the servant that
 * receives them. Opening a registration first withdraws the previous one, then adds a new servant
 * to the adapter under a new UUID. Each packet picks up the sink under the mutex but is delivered
 * outside it, with active_ counting the deliveries in progress. Withdrawing clears the sink, waits
 * for those deliveries, and then removes the servant from the adapter.
 */
#include "Utils/IceStreamCallbackImpl.h"

#include <IceUtil/UUID.h>
#include <ace/Log_Msg.h>

#include "Utils/LogThrottle.h"
#include "Utils/TimeEventEx.h"

namespace {
// The servant whose delivery runs on this thread, so that a sink that drops its own stream
// from inside a delivery does not wait for itself.
thread_local const IceStreamCallbackImpl* t_delivering = nullptr;

// Packets by count (1 is the first): the first six, then 99, 199 ... 999, then every 10000th
// (9999, 19999 ...).
constexpr LogThrottle kPacketLog = LogThrottle(6, 100, 1).sparser_from(1000, 10000);
}  // namespace

IceStreamCallbackImpl::IceStreamCallbackImpl(ICodecSink* sink)
    : sink_(sink), live_stamp_(TimeEventEx::instance()->tick_count())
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
    // A delivery on this thread cannot end before this call returns, so it is left out of the
    // wait. With one other delivery running, active_ is 2 and the wait ends when it drops to 1.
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
        // Stamping under the lock keeps the stamps in the same order as the counts when packets
        // arrive on several threads.
        if (!keep_timestamps_)
            info.timestamp = live_stamp_.next(TimeEventEx::instance()->tick_count());
        sink = sink_;
        // Raised in the same locked step that copies the sink, so set_sink either sees this
        // delivery and waits for it, or has already replaced the pointer.
        if (sink)
            ++active_;
    }
    if (kPacketLog(count))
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
        // A throwing sink counts as a failed delivery; the code below must still run, or active_
        // would stay raised and set_sink would wait forever.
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

bool StreamCallbackRegistration::open(const Ice::ObjectAdapterPtr& adapter, ICodecSink* sink, bool keep_timestamps,
                                      std::string* why)
{
    // Must come before the new UUID, because withdraw removes the old servant by identity_.
    withdraw();
    identity_.name = IceUtil::generateUUID();
    identity_.category = "callback";
    if (!adapter)
    {
        if (why)
            *why = "no callback adapter";
        return false;
    }
    IceStreamCallbackImplPtr servant = new IceStreamCallbackImpl(sink);
    // Set before the servant is added, since packets can arrive from then on.
    if (keep_timestamps)
        servant->set_keep_timestamps(1);
    try
    {
        adapter->add(servant, identity_);
    }
    catch (const Ice::Exception& e)
    {
        if (why)
            *why = std::string("callback servant not added: ") + e.what();
        return false;
    }
    servant_ = servant;
    adapter_ = adapter;
    return true;
}

void StreamCallbackRegistration::withdraw()
{
    if (!servant_)
        return;
    servant_->set_sink(nullptr);
    servant_ = IceStreamCallbackImplPtr();
    Ice::ObjectAdapterPtr adapter = adapter_;
    adapter_ = Ice::ObjectAdapterPtr();
    try
    {
        adapter->remove(identity_);
    }
    catch (const Ice::Exception&)
    {
        // Not registered any more (the adapter was deactivated): nothing to withdraw.
    }
}
