// The session cap ([LIMIT] max_sessions): how many sessions may play at once. A session holds a
// SessionSlot from before its player is made until it stops playing: the slot moves from the
// start into the session's entry, and a `live` stream holds one while it runs, so the count
// never passes the limit, however many starts race.
#pragma once

#include <mutex>

class SessionLimit;

// One place within the limit; empty when none was given. Gives the place back when it goes.
class SessionSlot
{
public:
    SessionSlot() = default;
    ~SessionSlot() { release(); }
    SessionSlot(SessionSlot&& o) noexcept : limit_(o.limit_) { o.limit_ = nullptr; }
    SessionSlot& operator=(SessionSlot&& o) noexcept;
    SessionSlot(const SessionSlot&) = delete;
    SessionSlot& operator=(const SessionSlot&) = delete;

    explicit operator bool() const { return limit_ != nullptr; }
    // Gives the place back now (nothing when it is empty).
    void release();

private:
    friend class SessionLimit;
    explicit SessionSlot(SessionLimit* limit) : limit_(limit) {}
    SessionLimit* limit_ = nullptr;
};

class SessionLimit
{
public:
    // *error of a creating operation refused because as many sessions play as allowed.
    enum
    {
        kErrorSessionLimit = -40
    };

    // Sessions that may play at once; 0: no limit.
    void set(int limit);
    // A place for one more session, or an empty slot (and a log line naming `what`) when as
    // many sessions play as the limit allows.
    SessionSlot take(const char* what);
    // Places held: sessions that play, those being started, and `live` streams.
    int playing();

private:
    friend class SessionSlot;
    void give_back();

    std::mutex mutex_;  // guards limit_ and held_
    int limit_ = 0;
    int held_ = 0;
};
