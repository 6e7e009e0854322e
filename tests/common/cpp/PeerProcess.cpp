/*
 * Runs a child program with its stdout on a pipe and turns that output into lines a test can wait
 * for. The constructor spawns the child, starts a reader thread and blocks until the ready line,
 * the end of output or the timeout. The reader appends to lines_ under mutex_ and signals
 * changed_, which wakes wait_line. stop() ends the child first and joins the reader afterwards,
 * because the reader finishes at end of file.
 */
#include "PeerProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

PeerProcess::PeerProcess(const std::vector<std::string>& argv, int ready_timeout_ms)
{
    int out[2];
    // Close-on-exec keeps the pipe ends out of the spawned program; the duplicate on its stdout
    // loses that flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (std::string& a : args)
        cargs.push_back(&a[0]);
    cargs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the reader would never see end of file and the
    // join in stop() would hang.
    close(out[1]);
    if (pid_ <= 0)
    {
        close(out[0]);
        return;
    }
    reader_ = std::thread([this, fd = out[0]] { read_loop(fd); });
    std::string line = wait_line("READY ", ready_timeout_ms);
    // The port starts at offset 6, so "READY 8554" gives 8554. Without such a line port_ stays 0
    // and ready() is false.
    if (line.rfind("READY ", 0) == 0)
        port_ = std::atoi(line.c_str() + 6);
}

PeerProcess::~PeerProcess()
{
    stop();
}

void PeerProcess::read_loop(int fd)
{
    std::string partial;
    char buf[4096];
    for (;;)
    {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0)
            break;
        partial.append(buf, static_cast<size_t>(n));
        size_t pos;
        // A read may end mid-line, so the rest waits in partial until its newline arrives.
        while ((pos = partial.find('\n')) != std::string::npos)
        {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(partial.substr(0, pos));
            }
            changed_.notify_all();
            partial.erase(0, pos + 1);
        }
    }
    close(fd);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

std::vector<std::string> PeerProcess::lines()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::string PeerProcess::wait_line(const std::string& text, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        // Each wake scans from the first line, so earlier output counts too. Once closed_ is set,
        // the wait ends early with an empty result.
        for (const std::string& l : lines_)
            if (l.find(text) != std::string::npos)
            {
                found = l;
                return true;
            }
        return closed_;
    });
    return found;
}

size_t PeerProcess::count_lines(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const std::string& l : lines_)
        n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
}

void PeerProcess::pause()
{
    if (pid_ > 0)
        kill(pid_, SIGSTOP);
}

void PeerProcess::resume()
{
    if (pid_ > 0)
        kill(pid_, SIGCONT);
}

void PeerProcess::stop()
{
    if (pid_ > 0)
    {
        kill(pid_, SIGCONT);
        kill(pid_, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i)
        {
            gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!gone)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        // Turns a repeated stop(), such as the destructor's, into a no-op and keeps later signals
        // from reaching a reused pid.
        pid_ = -1;
    }
    if (reader_.joinable())
        reader_.join();
}

std::vector<std::string> PythonPeerArgs(const std::string& script, const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {"/usr/bin/python3", script, "--port", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}
