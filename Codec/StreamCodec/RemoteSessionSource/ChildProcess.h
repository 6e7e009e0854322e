// Starting and reaping child processes: posix_spawn with an argv vector (no shell), every
// inherited descriptor from 3 up closed, an empty signal mask and default signal actions,
// and one reaper that collects every child, so none is left a zombie.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace child {

// Starts argv[0] with `argv` and the parent's environment. The pid, or -1 with the reason in
// *error (a program that cannot be executed is reported here, not later).
pid_t Spawn(const std::vector<std::string>& argv, std::string* error);

// The command line as it is logged: the arguments joined by one blank.
std::string CommandLine(const std::vector<std::string>& argv);

// True when process `pid` holds the socket that listens on 127.0.0.1:port (from /proc), so
// that a parent talks to its own child and not to another process on a port it lost.
bool ListensOnLoopback(pid_t pid, int port);

}  // namespace child

// Collects every child handed to it as soon as it ends. Kills go through the reaper, so a pid
// is never signalled after it was collected (and maybe reused).
class ChildReaper
{
public:
    static ChildReaper* instance();

    // Takes over the collection of `pid`.
    void adopt(pid_t pid);
    // True when `pid` has ended (collected, or ended and about to be); false while it runs.
    bool has_exited(pid_t pid);
    // SIGKILL for a child that is still running, then collects it (waits at most 2 s).
    void kill_and_reap(pid_t pid);
    // SIGKILL for `pid` if it still runs `after_ms` from now (it ends itself well before when it
    // works; one that was stopped, SIGSTOP, never would). The loop collects it.
    void kill_after(pid_t pid, int after_ms);
    // Children adopted and not yet collected.
    size_t pending();

private:
    ChildReaper();
    void loop();
    void collect_locked();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::set<pid_t> children_;
    std::map<pid_t, std::chrono::steady_clock::time_point> deadlines_;
};
