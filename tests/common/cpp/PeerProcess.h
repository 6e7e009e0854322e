// A peer program (usually one of tests/peers/*.py) as a child process that prints
// "READY <port>" once it listens; every line it writes to stdout is kept for the test.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class PeerProcess
{
public:
    explicit PeerProcess(const std::vector<std::string>& argv, int ready_timeout_ms = 30000);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool ready() const { return port_ > 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::vector<std::string> lines();
    // The first line (from the start) containing `text`, or "" after `timeout_ms`.
    std::string wait_line(const std::string& text, int timeout_ms);
    size_t count_lines(const std::string& text);

    void pause();   // SIGSTOP: its connections stay up, nothing more is sent
    void resume();  // SIGCONT
    // SIGTERM (after a SIGCONT, so a paused peer can act on it), SIGKILL after 3 s.
    void stop();

private:
    void read_loop(int fd);

    pid_t pid_ = -1;
    int port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};

// /usr/bin/python3 `script` --port 0 `options`...: a Python peer on a free loopback port.
std::vector<std::string> PythonPeerArgs(const std::string& script, const std::vector<std::string>& options);
