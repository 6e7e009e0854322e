// The local port allocator for child stream processes: hands out free, even TCP ports on
// 127.0.0.1, four apart, between 30004 and 48002.
#pragma once

#include <mutex>

class StreamPort
{
public:
    // The process-wide allocator, starting where the time of day says.
    static StreamPort* instance();

    // An allocator whose last handed-out port is `next_port` (tests start it anywhere).
    explicit StreamPort(int next_port) : next_port_(next_port) {}

    // (hour * 3600 + minute * 60 + second) / 10 * 2 + 30000: processes started at different
    // times of day begin at different places in the range.
    static int StartForTimeOfDay(int hour, int minute, int second);

    // A port nobody listens on right now, or 0 after ten taken candidates.
    int allocate();

    // allocate() up to `rounds` times (ten candidates each), 0 when every round failed.
    // Linux hands even ports of its ephemeral range (32768-60999, inside ours) to outgoing
    // connections, and a burst of short connections leaves runs of consecutive even ports in
    // TIME_WAIT that no listener can bind for a minute; one round of ten can fall into such a run.
    int allocate(int rounds);

    int next_port();

    // Passes over `candidates` candidates without probing them. After a child lost its port to
    // another parent that walks the same sequence (both started in the same ten seconds), each
    // skips by its own amount, so the two stop choosing the same ports.
    void skip(int candidates);

    // That amount for the parent `pid` after its `attempt`th lost start (from 0): 1 to
    // kRaceSkipSpread candidates, another one for each attempt.
    static int RaceSkip(int pid, int attempt);
    enum { kRaceSkipSpread = 16, kRaceSkipAttemptStep = 7 };

    // True when a listening socket can be bound to 127.0.0.1:port as the child binds it.
    static bool ProbeFree(int port);

    enum { kMaxTries = 10, kWrapAbove = 48000, kWrapTo = 30002, kRounds = 10 };

private:
    // The next candidate: 4 on, wrapping to 30004 past 48000. Lock held.
    void step_locked();

    std::mutex mutex_;
    int next_port_;
};
