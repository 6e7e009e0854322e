// Starting children: argv without a shell of ours, no inherited descriptors or signal state,
// and every child collected.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"

namespace {

std::string TempFile(const char* tag)
{
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/remote_child_" + tag + "_" + std::to_string(getpid());
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ProcessGone(pid_t pid)
{
    struct stat st;
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 10)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace

TEST(ChildProcess, ChildInheritsNoDescriptorsAndNoSignalState)
{
    // What a parent typically holds: a listening socket and a pipe, neither close-on-exec,
    // a blocked signal and an ignored one.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 3);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old_mask);
    struct sigaction ignore{}, old_action{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR2, &ignore, &old_action);

    const std::string out = TempFile("state");
    std::string error;
    // ls and grep describe their own descriptors and signal state, which they have from us.
    pid_t pid = child::Spawn({"/bin/sh", "-c",
                              "grep -E '^Sig(Blk|Ign):' /proc/self/status > '" + out + "'; ls -l /proc/self/fd >> '" +
                                  out + "'"},
                             &error);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGUSR2, &old_action, nullptr);
    close(listener);
    close(fds[0]);
    close(fds[1]);
    ASSERT_GT(pid, 0) << error;
    ChildReaper::instance()->adopt(pid);
    ASSERT_TRUE(WaitFor([&] { return ChildReaper::instance()->has_exited(pid); }, 5000));

    std::istringstream lines(ReadAll(out));
    std::string line;
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    int descriptors = 0;
    while (std::getline(lines, line))
    {
        if (line.rfind("SigBlk:", 0) == 0)
            blocked = std::strtoull(line.c_str() + 7, nullptr, 16);
        else if (line.rfind("SigIgn:", 0) == 0)
            ignored = std::strtoull(line.c_str() + 7, nullptr, 16);
        size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos)
            continue;
        ++descriptors;
        size_t blank = line.rfind(' ', arrow - 1);
        const int fd = std::atoi(line.c_str() + blank + 1);
        const std::string target = line.substr(arrow + 4);
        // Beyond 0, 1 and 2 only the listing's own directory may be open.
        if (fd > 2)
        {
            EXPECT_EQ(0u, target.rfind("/proc/", 0)) << "inherited descriptor " << fd << " -> " << target;
        }
    }
    std::remove(out.c_str());
    EXPECT_GE(descriptors, 3);
    // Signals 32 and 33 belong to the C library, which sets them up again in every program.
    const unsigned long long kLibcSignals = (1ull << 31) | (1ull << 32);
    EXPECT_EQ(0ull, blocked);
    EXPECT_EQ(0ull, ignored & ~kLibcSignals);
}

TEST(ChildProcess, ArgumentsArriveUnchangedWithoutAShell)
{
    const std::string out = TempFile("argv");
    std::string error;
    // A blank, a quote and a semicolon in one argument: no shell splits or runs anything.
    pid_t pid = child::Spawn({"/bin/sh", "-c", "printf '%s|' \"$@\" > '" + out + "'", "sh", "a b", "c'd", "; e"},
                             &error);
    ASSERT_GT(pid, 0) << error;
    ChildReaper::instance()->adopt(pid);
    ASSERT_TRUE(WaitFor([&] { return ChildReaper::instance()->has_exited(pid); }, 5000));
    EXPECT_EQ("a b|c'd|; e|", ReadAll(out));
    std::remove(out.c_str());
}

TEST(ChildProcess, MissingProgramIsReportedAtOnce)
{
    std::string error;
    EXPECT_EQ(-1, child::Spawn({"/nonexistent/SourceProcessHost", "30004"}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(-1, child::Spawn({}, &error));
}

TEST(ChildProcess, CommandLineJoinsWithOneBlank)
{
    EXPECT_EQ("/root/private/Codec/Test/SourceProcessHost 39924",
              child::CommandLine({"/root/private/Codec/Test/SourceProcessHost", "39924"}));
}

TEST(ChildReaper, CollectsEveryEndedChild)
{
    std::vector<pid_t> pids;
    for (int i = 0; i < 5; ++i)
    {
        std::string error;
        pid_t pid = child::Spawn({"/bin/true"}, &error);
        ASSERT_GT(pid, 0) << error;
        ChildReaper::instance()->adopt(pid);
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); }, 5000)) << "zombie " << pid;
}

TEST(ChildReaper, KillAndReapEndsARunningChild)
{
    std::string error;
    pid_t pid = child::Spawn({"/bin/sleep", "30"}, &error);
    ASSERT_GT(pid, 0) << error;
    ChildReaper::instance()->adopt(pid);
    EXPECT_FALSE(ChildReaper::instance()->has_exited(pid));
    ChildReaper::instance()->kill_and_reap(pid);
    EXPECT_TRUE(ProcessGone(pid));
    EXPECT_TRUE(ChildReaper::instance()->has_exited(pid));
    ChildReaper::instance()->kill_and_reap(pid);  // a collected pid is never signalled again
}

TEST(ChildReaper, AChildStillRunningPastItsGraceIsKilledAndCollected)
{
    std::string error;
    pid_t stopped = child::Spawn({"/bin/sleep", "30"}, &error);
    ASSERT_GT(stopped, 0) << error;
    pid_t quick = child::Spawn({"/bin/sleep", "0.1"}, &error);
    ASSERT_GT(quick, 0) << error;
    ChildReaper::instance()->adopt(stopped);
    ChildReaper::instance()->adopt(quick);
    kill(stopped, SIGSTOP);  // a stopped child would never end by itself
    ChildReaper::instance()->kill_after(stopped, 300);
    ChildReaper::instance()->kill_after(quick, 60000);  // ends by itself first; nothing is signalled later
    EXPECT_FALSE(ProcessGone(stopped));
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(stopped); }, 5000)) << "the stopped child is still there";
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(quick); }, 5000));
    EXPECT_EQ(ChildReaper::instance()->pending(), 0u);
}
