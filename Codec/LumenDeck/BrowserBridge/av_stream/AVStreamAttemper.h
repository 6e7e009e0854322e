// The talkback registry: one voice session per channel the page talks to. The talkback
// commands start a session (a later start of the same channel replaces it), stop it by
// channel serial and keep it alive with heartbeats; a watchdog thread stops, once a second,
// every session whose last heartbeat is four whole seconds or more ago, so a page that goes
// quiet ends its talkback 4 to 5 s after its last heartbeat.
//
// One lock guards the map and is never held while a session starts or ends: ending waits for
// the session's thread at most a bound (3 s); a session that takes longer is kept aside,
// asked to end, and joined and destroyed by a later watchdog pass once it has.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ace/Task.h>

#include "TalkbackSession.h"
#include "Utils/StreamRecords.h"

struct TalkbackEntry
{
    StreamOpenParam request;  // only chann_sn is set
    std::unique_ptr<TalkbackSession> task;
    int64_t last_heartbeat_ms = 0;  // monotonic: the start or the last heartbeat
};

struct TalkbackTiming
{
    int watchdog_ms = 1000;
    int64_t idle_ms = 4000;   // since the last heartbeat: the session is stopped
    int stop_wait_ms = 3000;  // a stop waits this long for the session to end
};

class AVStreamAttemper : public ACE_Task_Base
{
public:
    typedef std::function<int64_t()> Clock;

    // The service's registry (voice sessions over MediaPipeline's audio and Ice).
    static AVStreamAttemper* instance();

    // A registry of its own, for tests; `clock` defaults to the monotonic clock.
    explicit AVStreamAttemper(TalkbackSessionMaker maker, TalkbackTiming timing = TalkbackTiming(), Clock clock = Clock());
    ~AVStreamAttemper() override;

    // Task hooks: open starts the watchdog thread (detached); svc is its loop.
    int open(void* = nullptr) override;
    int close(u_long flags = 0) override;
    int svc() override;

    // Stops the channel's session (if any), then starts a new one; 0, or the session's
    // failure (TalkbackStart: no audio device or Ice side, a talkback server that cannot be
    // reached or refuses), in which case the channel has no session.
    int start(std::string chann_sn, std::string ipaddr, int port);
    // Stops and removes the channel's session; 0, or -1 when there is none.
    int stop(std::string chann_sn);
    // Refreshes every session whose channel is in the list; 0.
    int heartbeat(const std::vector<std::string>* list);

    // One watchdog pass at `now_ms`.
    void watchdog(int64_t now_ms);
    // Stops every session (waiting at most `timeout_ms` for each), for the end of the process.
    void stop_all(int timeout_ms);

    // For tests: sessions in the map, and sessions ending beyond the bound.
    size_t size();
    size_t ending();

private:
    typedef std::vector<std::unique_ptr<TalkbackSession>> Tasks;

    // Removes the channel's entries and hands their sessions out; under mutex_.
    Tasks take_locked(const std::string& chann_sn);
    // Outside the lock: asks each session to end and waits for it (bounded); those still
    // running go to ending_.
    void finish(Tasks tasks, int timeout_ms);

    TalkbackSessionMaker maker_;
    TalkbackTiming timing_;
    Clock clock_;

    std::mutex mutex_;
    std::map<std::string, TalkbackEntry> entries_;  // by a UUID per started session
    std::list<std::unique_ptr<TalkbackSession>> ending_;
};
