#include "AVStreamAttemper.h"

#include <IceUtil/UUID.h>

#include <ace/Log_Msg.h>

#include "Utils/Platform.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"
#include "VoiceTalkback_Task.h"

namespace {

std::unique_ptr<TalkbackSession> MakeVoiceTalkback(const std::string& chann_sn, const std::string& ipaddr, int port)
{
    return std::unique_ptr<TalkbackSession>(new VoiceTalkback_Task(chann_sn, ipaddr, port));
}

int64_t SteadyMs()
{
    return static_cast<int64_t>(MonotonicMs());
}

}  // namespace

AVStreamAttemper* AVStreamAttemper::instance()
{
    // Never destroyed: command threads may still call it while the process ends.
    static AVStreamAttemper* registry = new AVStreamAttemper(MakeVoiceTalkback);
    return registry;
}

AVStreamAttemper::AVStreamAttemper(TalkbackSessionMaker maker, TalkbackTiming timing, Clock clock)
    : maker_(std::move(maker)), timing_(timing), clock_(std::move(clock))
{
    if (!clock_)
        clock_ = SteadyMs;
}

AVStreamAttemper::~AVStreamAttemper()
{
    stop_all(timing_.stop_wait_ms);
}

int AVStreamAttemper::open(void*)
{
    if (activate(THR_NEW_LWP | THR_DETACHED, 1) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D AVStreamAttemper watchdog thread start fail\n"));
        return -1;
    }
    return 0;
}

int AVStreamAttemper::close(u_long flags)
{
    ACE_DEBUG((LM_INFO, "%D AVStreamAttemper::close(%d)\n", static_cast<int>(flags)));
    return 0;
}

int AVStreamAttemper::svc()
{
    ACE_DEBUG((LM_INFO, "%D AVStreamAttemper::svc(void)\n"));
    for (;;)
    {
        os::Sleep(timing_.watchdog_ms);
        watchdog(clock_());
    }
    return 0;
}

AVStreamAttemper::Tasks AVStreamAttemper::take_locked(const std::string& chann_sn)
{
    Tasks tasks;
    for (auto it = entries_.begin(); it != entries_.end();)
    {
        if (it->second.request.chann_sn == chann_sn)
        {
            if (it->second.task)
                tasks.push_back(std::move(it->second.task));
            it = entries_.erase(it);
        }
        else
        {
            ++it;
        }
    }
    return tasks;
}

void AVStreamAttemper::finish(Tasks tasks, int timeout_ms)
{
    for (auto& task : tasks)
        task->request_stop();
    for (auto& task : tasks)
    {
        if (task->wait_ended(timeout_ms))
        {
            task.reset();
            continue;
        }
        ACE_ERROR((LM_ERROR, "%D talkback session still ending after %d ms; it is joined later\n", timeout_ms));
        std::lock_guard<std::mutex> lock(mutex_);
        ending_.push_back(std::move(task));
    }
}

int AVStreamAttemper::start(std::string chann_sn, std::string ipaddr, int port)
{
    // The channel's earlier session ends (and frees the audio devices) before the new one opens.
    Tasks earlier;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        earlier = take_locked(chann_sn);
    }
    finish(std::move(earlier), timing_.stop_wait_ms);

    std::unique_ptr<TalkbackSession> task = maker_ ? maker_(chann_sn, ipaddr, port) : nullptr;
    const int started = task ? task->start() : kTalkbackCannotRun;
    if (started != kTalkbackStarted)
    {
        ACE_ERROR((LM_ERROR, "%D talkback %s could not start (%d)\n", RedactUrlsInText(chann_sn).c_str(), started));
        return started < 0 ? started : kTalkbackCannotRun;
    }
    Tasks displaced;  // a start of the same channel that ran alongside this one
    {
        std::lock_guard<std::mutex> lock(mutex_);
        displaced = take_locked(chann_sn);
        TalkbackEntry& entry = entries_[IceUtil::generateUUID()];
        entry.request.chann_sn = chann_sn;
        entry.task = std::move(task);
        entry.last_heartbeat_ms = clock_();
    }
    finish(std::move(displaced), timing_.stop_wait_ms);
    return 0;
}

int AVStreamAttemper::stop(std::string chann_sn)
{
    Tasks tasks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks = take_locked(chann_sn);
    }
    if (tasks.empty())
        return -1;
    finish(std::move(tasks), timing_.stop_wait_ms);
    return 0;
}

int AVStreamAttemper::heartbeat(const std::vector<std::string>* list)
{
    if (!list)
        return 0;
    const int64_t now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& item : entries_)
    {
        for (const std::string& chann_sn : *list)
        {
            if (item.second.request.chann_sn == chann_sn)
            {
                item.second.last_heartbeat_ms = now;
                break;
            }
        }
    }
    return 0;
}

void AVStreamAttemper::watchdog(int64_t now_ms)
{
    Tasks idle;
    std::list<std::unique_ptr<TalkbackSession>> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();)
        {
            if (now_ms - it->second.last_heartbeat_ms >= timing_.idle_ms)
            {
                ACE_DEBUG((LM_INFO, "%D talkback %s: no heartbeat for %q ms, stopped\n",
                           RedactUrlsInText(it->second.request.chann_sn).c_str(),
                           static_cast<ACE_INT64>(now_ms - it->second.last_heartbeat_ms)));
                if (it->second.task)
                    idle.push_back(std::move(it->second.task));
                it = entries_.erase(it);
            }
            else
            {
                ++it;
            }
        }
        ending.swap(ending_);
    }
    finish(std::move(idle), timing_.stop_wait_ms);
    // Sessions that overran an earlier bound: destroyed once they have ended.
    for (auto it = ending.begin(); it != ending.end();)
    {
        if ((*it)->wait_ended(0))
            it = ending.erase(it);
        else
            ++it;
    }
    if (!ending.empty())
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_.splice(ending_.end(), ending);
    }
}

void AVStreamAttemper::stop_all(int timeout_ms)
{
    Tasks tasks;
    std::list<std::unique_ptr<TalkbackSession>> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& item : entries_)
            if (item.second.task)
                tasks.push_back(std::move(item.second.task));
        entries_.clear();
        ending.swap(ending_);
    }
    for (auto& task : ending)
        tasks.push_back(std::move(task));
    finish(std::move(tasks), timeout_ms);
    // What still runs now is left to the end of the process, never destroyed while running.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& task : ending_)
        task.release();
    ending_.clear();
}

size_t AVStreamAttemper::size()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

size_t AVStreamAttemper::ending()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ending_.size();
}
