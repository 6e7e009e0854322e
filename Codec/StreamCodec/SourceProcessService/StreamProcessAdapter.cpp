/*
 * Forwards the session's calls to the stream player and relays the packets it delivers to the
 * parent over Ice. An opening call that plays claims the process, stores the parent's callback,
 * registers this object as the player's sink and starts the player, which then calls
 * realdata_callback(). Stop calls, the query and failed deliveries do not end the process
 * themselves: they write stop_code_, which svc() polls along with the time of the last accepted
 * packet. mutex_ guards the callback proxy and the pending time; the flags and counters shared
 * between threads are atomic.
 */
#include "StreamProcessAdapter.h"

#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "ProcessEnd.h"
#include "Utils/Platform.h"
#include "Utils/LogThrottle.h"
#include "Utils/TimeEventEx.h"

namespace {
// Packets by count (1 is the first): the first six, then 99, 199 ... 999, then every 10000th
// (9999, 19999 ...).
constexpr LogThrottle kPacketLog = LogThrottle(6, 100, 1).sparser_from(1000, 10000);
}  // namespace

StreamProcessAdapter* StreamProcessAdapter::instance()
{
    // Never destroyed: the process ends with _exit while its threads still run.
    static StreamProcessAdapter* adapter = new StreamProcessAdapter();
    return adapter;
}

StreamProcessAdapter::StreamProcessAdapter() : last_delivery_ms_(MonotonicMs())
{
    // Without a player the object still exists: the calls that need one log and return -1, no
    // packet arrives, and the watchdog ends the process by the silence limit.
    player_.create(ClassId(clsid::kCodecStreamPlayer));
    if (player_)
        player_->set_stream_strategy(STREAM_STRATEGY_DIRECT);
    else
        ACE_ERROR((LM_ERROR, "%D StreamProcessAdapter: no stream player (MediaPipeline missing)\n"));
    // Started last, because svc() reads player_ and last_delivery_ms_ without waiting for the
    // constructor.
    activate(THR_NEW_LWP | THR_DETACHED, 1);
}

bool StreamProcessAdapter::claim_opening(const char* operation)
{
    // The exchange sets the flag and reads its old value in one step, so of two simultaneous
    // opening calls just one sees false and proceeds. The claim is not given back: an opening that
    // fails afterwards still uses up the process.
    if (!opened_.exchange(true))
        return true;
    ACE_ERROR((LM_ERROR, "%D StreamProcessAdapter::%s refused: this process has served its opening call\n",
               operation));
    return false;
}

bool StreamProcessAdapter::has_player(const char* operation) const
{
    if (player_)
        return true;
    ACE_ERROR((LM_ERROR, "%D StreamProcessAdapter::%s: no stream player\n", operation));
    return false;
}

N::StreamCallbackPrx StreamProcessAdapter::callback()
{
    // Hands out a copy of the proxy, so the caller can make its remote call without holding the
    // lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return callback_;
}

void StreamProcessAdapter::set_callback(const N::StreamCallbackPrx& cb)
{
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = cb;
}

int StreamProcessAdapter::realdata_play(StreamOpenParam request, N::StreamCallbackPrx cb)
{
    if (!claim_opening("realdata_play") || !has_player("realdata_play"))
        return -1;
    // The proxy is stored and the sink registered before the player starts, since a packet that
    // found no callback would set kStopFailed and end the process.
    set_callback(cb);
    request.cascade.clear();
    player_->set_callback(this);
    return player_->realdata_play(0, request);
}

int StreamProcessAdapter::realstop(std::string)
{
    ACE_DEBUG((LM_INFO, "%D StreamProcessAdapter::realstop()\n"));
    int rc = has_player("realstop") ? player_->realstop() : -1;
    // Set after the player has stopped, and also when stopping failed, so the process ends either
    // way. svc() waits kEndDelayMs after seeing the code, which leaves this call at least 500 ms
    // to return its result.
    stop_code_ = kStopRealstop;
    return rc;
}

int StreamProcessAdapter::ptz_control(std::string, int command, int stop_flag, int index, int speed,
                                      std::vector<int> params)
{
    if (!has_player("ptz_control"))
        return -1;
    return player_->ptz_control(command, stop_flag, index, speed, params);
}

int StreamProcessAdapter::record_play(const StreamOpenParam& request, const RecordQueryParam& condition,
                                      N::StreamCallbackPrx cb)
{
    if (!claim_opening("record_play") || !has_player("record_play"))
        return -1;
    set_callback(cb);
    // The request is const here, so cascade is cleared on a copy, unlike realdata_play(), which
    // already owns its parameter.
    StreamOpenParam direct = request;
    direct.cascade.clear();
    player_->set_callback(this);
    return player_->record_play(0, direct, condition);
}

int StreamProcessAdapter::record_pause()
{
    return has_player("record_pause") ? player_->record_pause() : -1;
}

int StreamProcessAdapter::record_resume()
{
    return has_player("record_resume") ? player_->record_resume() : -1;
}

int StreamProcessAdapter::record_slow()
{
    return 0;
}

int StreamProcessAdapter::record_fast()
{
    return 0;
}

int StreamProcessAdapter::record_stop()
{
    return 0;
}

int StreamProcessAdapter::record_getlength()
{
    return has_player("record_getlength") ? player_->record_getlength() : -1;
}

int StreamProcessAdapter::record_getpos()
{
    return has_player("record_getpos") ? player_->record_getpos() : -1;
}

int StreamProcessAdapter::record_setpos(int pos)
{
    return has_player("record_setpos") ? player_->record_setpos(pos) : -1;
}

int StreamProcessAdapter::record_set_abstime(std::string abstime)
{
    // Only parks the time; svc() passes it to the player at its next check, normally within about
    // 100 ms. The 0 therefore means stored, not applied, and a second call before that check
    // replaces the first.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_abstime_ = abstime;
    return 0;
}

int StreamProcessAdapter::record_get_abstime(std::string* abstime)
{
    return has_player("record_get_abstime") ? player_->record_get_abstime(abstime) : -1;
}

int StreamProcessAdapter::query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                                       std::vector<RecordFileInfo>* out)
{
    // A query counts as an opening call too, so a process that has answered one cannot play
    // afterwards, and one that plays cannot query.
    if (!claim_opening("query_record") || !has_player("query_record"))
        return -1;
    int rc = player_->query_record(request, condition, out);
    // Set whatever rc is: a failed query ends the process just like an answered one.
    stop_code_ = kStopQuery;
    return rc;
}

int StreamProcessAdapter::get_last_error(int* code, std::string* text)
{
    return has_player("get_last_error") ? player_->get_last_error(code, text) : -1;
}

int StreamProcessAdapter::start_download(const StreamOpenParam& request, const RecordQueryParam& condition,
                                         N::StreamCallbackPrx cb)
{
    if (!claim_opening("start_download") || !has_player("start_download"))
        return -1;
    set_callback(cb);
    StreamOpenParam direct = request;
    direct.cascade.clear();
    player_->set_callback(this);
    // The parent writes the file; the source only delivers.
    return player_->start_download(direct, condition, std::string());
}

int StreamProcessAdapter::download_progress(int* percent)
{
    return has_player("download_progress") ? player_->download_progress(percent, 0) : -1;
}

int StreamProcessAdapter::stop_download()
{
    ACE_DEBUG((LM_INFO, "%D StreamProcessAdapter::stop_download()\n"));
    int rc = has_player("stop_download") ? player_->stop_download() : -1;
    // Shares realstop()'s code, and so the same delayed end.
    stop_code_ = kStopRealstop;
    return rc;
}

int StreamProcessAdapter::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    // Once a stop code is set, packets are turned away before they are counted or sent, and the
    // player gets -1.
    if (stop_code_.load() != kStopNone)
        return -1;
    const int count = ++count_;
    // With no info from the source, the parent receives zeros for frame type, rate and timestamp.
    FrameInfo fi{};
    if (info)
        fi = *info;
    if (kPacketLog(count))
        ACE_DEBUG((LM_INFO, "%D StreamProcessAdapter::realdata_callback(type:%d len:%d rate:%d cc:%d )\n",
                   static_cast<int>(fi.frame_type), len, fi.frame_rate, count));

    // Stays empty for null data or a length of 0 or less; the packet is still sent, without
    // payload.
    N::ByteSeq bytes;
    if (data && len > 0)
        bytes.assign(reinterpret_cast<const Ice::Byte*>(data), reinterpret_cast<const Ice::Byte*>(data) + len);
    N::StreamCallbackPrx cb = callback();
    if (!cb)
    {
        ACE_ERROR((LM_ALERT, "%D StreamCallbackPrx::realdata() fail. %s ...\n", "no callback"));
        stop_code_ = kStopFailed;
        return -1;
    }
    try
    {
        // Blocks the source's thread until the parent answers. mutex_ is not held here, so a slow
        // parent does not hold up record_set_abstime() or the watchdog.
        int rc = cb->realdata(stream_id_, kind, fi.frame_rate, static_cast<int>(fi.frame_type), bytes, fi.timestamp);
        if (rc >= 0)
        {
            // Stamped after the answer and only for a verdict of 0 or more, so a call that hangs
            // counts as silence.
            last_delivery_ms_ = MonotonicMs();
            return 0;
        }
        ACE_ERROR((LM_ALERT, "%D StreamCallbackPrx::realdata()  fail ...\n"));
        stop_code_ = kStopRefused;
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ALERT, "%D StreamCallbackPrx::realdata() fail. %s ...\n", e.what()));
        stop_code_ = kStopFailed;
    }
    return -1;
}

int StreamProcessAdapter::svc()
{
    for (;;)
    {
        os::Sleep(kCheckIntervalMs);
        if (stop_code_.load() != kStopNone)
        {
            // Grace for a stop or query call still returning its answer over Ice; with the 100 ms
            // polling, the end comes roughly 500 to 600 ms after the code was set.
            os::Sleep(kEndDelayMs);
            break;
        }
        if (MonotonicMs() - last_delivery_ms_.load() > static_cast<uint64_t>(kSilenceLimitMs))
            break;
        std::string abstime;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The swap takes the time and clears it under one lock, so each stored time reaches
            // the player once. The player is called after the lock is released, keeping deliveries
            // free to fetch the callback.
            abstime.swap(pending_abstime_);
        }
        if (!abstime.empty() && player_)
            player_->record_set_abstime(abstime);
    }
    ACE_DEBUG((LM_INFO, "%D StreamProcess check timeout,then exit !\n"));
    process_end::EndOwnProcess(0);
}
