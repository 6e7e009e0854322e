#include "SessionLimit.h"

#include <ace/Log_Msg.h>

SessionSlot& SessionSlot::operator=(SessionSlot&& o) noexcept
{
    if (this != &o)
    {
        release();
        limit_ = o.limit_;
        o.limit_ = nullptr;
    }
    return *this;
}

void SessionSlot::release()
{
    SessionLimit* limit = limit_;
    limit_ = nullptr;
    if (limit)
        limit->give_back();
}

void SessionLimit::set(int limit)
{
    std::lock_guard<std::mutex> guard(mutex_);
    limit_ = limit > 0 ? limit : 0;
}

SessionSlot SessionLimit::take(const char* what)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (limit_ > 0 && held_ >= limit_)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy: %d sessions play, the limit ([LIMIT] max_sessions); %s refused\n",
                   held_, what));
        return SessionSlot();
    }
    ++held_;
    return SessionSlot(this);
}

int SessionLimit::playing()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return held_;
}

void SessionLimit::give_back()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (held_ > 0)
        --held_;
}
