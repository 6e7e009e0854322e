/*
 * Keeps a mutex-guarded map from client name to registration time, filled by add() and thinned by
 * svc() on a detached thread. instance() creates the object and starts that thread in one step.
 * add() does not look at ages, so an expired name stays taken until sweep() erases it.
 */
#include "ClientSession.h"

#include "Utils/Platform.h"
#include "Utils/TimeEventEx.h"

ClientSession* ClientSession::instance()
{
    // Never destroyed: the sweeper runs until the process ends.
    static ClientSession* registry = [] {
        ClientSession* r = new ClientSession();
        r->activate(THR_NEW_LWP | THR_DETACHED, 1);
        return r;
    }();
    return registry;
}

int64_t ClientSession::NowSeconds()
{
    return static_cast<int64_t>(MonotonicMs() / 1000);
}

int ClientSession::add(std::string name, std::string text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.count(name))
        return -1;
    entries_[name] = Entry{text, NowSeconds()};
    return 0;
}

bool ClientSession::sweep(int64_t now_seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
    {
        // Strictly greater: an entry registered at second 10 survives a sweep at 210 and can go at
        // 211.
        if (now_seconds - it->second.registered > kLifetimeSeconds)
        {
            entries_.erase(it);
            // Erasing invalidates `it`, so the loop must not advance it again.
            return true;
        }
    }
    return false;
}

size_t ClientSession::size()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

bool ClientSession::contains(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.count(name) != 0;
}

int ClientSession::svc()
{
    for (;;)
    {
        os::Sleep(kSweepIntervalMs);
        sweep(NowSeconds());
    }
    return 0;
}
