/*
 * Starts child processes, checks whether one listens on a loopback port, and collects them when
 * they exit. A pid from Spawn() is handed to ChildReaper::adopt(); from then on the reaper's
 * background thread polls it and enforces any deadline. The children and their deadlines are
 * shared under one mutex, and a pid is reaped only while that mutex is held. A pid still in the
 * set therefore can't have been reused, which is what makes signalling it sound.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <ace/Log_Msg.h>

extern char** environ;

namespace child {

// argv[0] must be a path, since posix_spawn() doesn't search PATH. The caller owns the returned
// pid and has to get it reaped, or it stays a zombie after exit.
pid_t Spawn(const std::vector<std::string>& argv, std::string* error)
{
    if (argv.empty() || argv[0].empty())
    {
        if (error)
            *error = "no program";
        return -1;
    }
    // Borrows the strings' buffers, so `argv` must stay unchanged until posix_spawn() returns.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The parent holds listening sockets (port 3080) and the page's connections.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals survive exec. An empty mask and default actions keep the
    // parent's settings, such as an ignored SIGPIPE, out of the child.
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        // posix_spawn() returns the error number itself, so errno isn't consulted.
        if (error)
            *error = std::strerror(rc);
        return -1;
    }
    return pid;
}

// Joins without quoting: an argument containing spaces can't be told from several, so the result
// isn't fit for running again.
std::string CommandLine(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "" : " ") + a;
    return line;
}

namespace {

// Inodes of the sockets listening on 127.0.0.1:port.
std::set<unsigned long> LoopbackListeners(int port)
{
    std::set<unsigned long> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // header
    char wanted[32];
    std::snprintf(wanted, sizeof(wanted), "0100007F:%04X", port);
    while (std::getline(table, line))
    {
        char local[64] = {0}, remote[64] = {0};
        unsigned state = 0;
        unsigned long inode = 0;
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line.c_str(), " %*d: %63s %63s %x %*s %*s %*s %*u %*u %lu", local, remote, &state, &inode) == 4 &&
            state == 0x0A && std::strcmp(local, wanted) == 0)
            inodes.insert(inode);
    }
    return inodes;
}

}  // namespace

// Matches the listeners' inodes against the process's own descriptors, so a port held by some
// other process gives false. An unreadable descriptor folder also gives false.
bool ListensOnLoopback(pid_t pid, int port)
{
    const std::set<unsigned long> inodes = LoopbackListeners(port);
    if (inodes.empty())
        return false;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* e = readdir(dir))
    {
        char target[64] = {0};
        // readlink() adds no terminator; the zeroed buffer and the size less one supply it.
        // Entries that aren't links, such as "." and "..", fail here and are skipped.
        ssize_t n = readlink((folder + "/" + e->d_name).c_str(), target, sizeof(target) - 1);
        unsigned long inode = 0;
        if (n > 0 && std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode))
        {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace child

ChildReaper* ChildReaper::instance()
{
    // Never destroyed: its thread runs until the process ends.
    static ChildReaper* reaper = new ChildReaper();
    return reaper;
}

ChildReaper::ChildReaper()
{
    std::thread([this] { loop(); }).detach();
}

// The notification matters because the loop sleeps without a timeout while it has no children.
void ChildReaper::adopt(pid_t pid)
{
    if (pid <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        children_.insert(pid);
    }
    wake_.notify_all();
}

bool ChildReaper::has_exited(pid_t pid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown pid counts as exited, because reaped children are removed from the set.
    if (children_.count(pid) == 0)
        return true;
    siginfo_t info;
    std::memset(&info, 0, sizeof(info));
    // Looks without collecting: the pid stays ours until the loop reaps it.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    // With WNOHANG, waitid() also succeeds for a running child and leaves si_pid at 0, hence the
    // cleared structure.
    return info.si_pid == pid;
}

// Blocks for up to about two seconds, 200 tries of 10 ms, and returns sooner once the child is
// collected.
void ChildReaper::kill_and_reap(pid_t pid)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (children_.count(pid) == 0)
        return;
    kill(pid, SIGKILL);
    for (int i = 0; i < 200; ++i)
    {
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
        {
            children_.erase(pid);
            deadlines_.erase(pid);
            return;
        }
        // Sleeping unlocked lets the loop and other callers proceed. The loop may reap the child
        // meanwhile, so membership is checked again before the next waitpid().
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lock.lock();
        if (children_.count(pid) == 0)
            return;
    }
    // Still not gone (stuck in the kernel): the loop collects it later.
}

void ChildReaper::kill_after(pid_t pid, int after_ms)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (children_.count(pid) == 0)
            return;
        // A later call for the same pid replaces its deadline.
        deadlines_[pid] = std::chrono::steady_clock::now() + std::chrono::milliseconds(after_ms);
    }
    wake_.notify_all();
}

size_t ChildReaper::pending()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return children_.size();
}

// Reaps before it looks at deadlines, so a child that has already exited loses its deadline and
// isn't signalled. ECHILD means there is nothing left to wait for, so that pid is dropped too.
void ChildReaper::collect_locked()
{
    for (auto it = children_.begin(); it != children_.end();)
    {
        pid_t r = waitpid(*it, nullptr, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD))
        {
            deadlines_.erase(*it);
            it = children_.erase(it);
        }
        else
        {
            ++it;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto it = deadlines_.begin(); it != deadlines_.end();)
    {
        if (it->second > now)
        {
            ++it;
            continue;
        }
        // Still ours (not collected above), so the pid cannot have been reused.
        ACE_ERROR((LM_ERROR, "%D stream process %d outlived its stream, ended\n", static_cast<int>(it->first)));
        kill(it->first, SIGKILL);
        // Only the deadline goes; the pid stays in children_ until a later pass collects it.
        it = deadlines_.erase(it);
    }
}

void ChildReaper::loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        // Polling every 50 ms means an exit or a deadline may be noticed about that much late.
        // Early wakeups do no harm, as each pass checks the actual state.
        if (children_.empty())
            wake_.wait(lock);
        else
            wake_.wait_for(lock, std::chrono::milliseconds(50));
        collect_locked();
    }
}
