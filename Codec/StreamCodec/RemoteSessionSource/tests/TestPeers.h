// Test helpers: the fake video server's arguments, packet files, a sink that records every
// packet, and what /proc says about this process and its children.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "PeerProcess.h"
#include "TestSupport.h"
#include "Utils/CodecSink.h"

bool WriteText(const std::string& path, const std::string& text);
bool CopyFile(const std::string& from, const std::string& to, bool executable = false);

// The fake SessionVideoV2 server of tests/peers with the given options.
std::vector<std::string> FakeVideoServerArgs(const std::vector<std::string>& options);

struct TestPacket
{
    int kind;
    int type;
    int rate;
    int64_t timestamp;
    std::string data;
};

// A StreamHeader1 (codec 27) and `frames` frames: frame i holds `size` bytes of value i % 251,
// type 1 every 10th frame (from the first), timestamps 40 ms apart.
std::vector<TestPacket> SyntheticStream(int frames, int size);
bool WritePacketFile(const std::string& path, const std::vector<TestPacket>& packets);

class CollectingSink : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;

    std::vector<TestPacket> packets();
    size_t count();
    bool wait_for_count(size_t n, int timeout_ms);

    std::atomic<int> verdict{0};
    std::atomic<int> delay_ms{0};
    std::atomic<bool> inside{false};
    std::atomic<int> deliveries_after_close{0};
    std::atomic<bool> closed{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<TestPacket> packets_;
};

// Children of this process (from /proc), with their state letter ('Z' for a zombie).
struct ChildInfo
{
    pid_t pid;
    char state;
    std::string name;
};
std::vector<ChildInfo> ChildrenOfThisProcess();
bool ProcessExists(pid_t pid);
int OpenDescriptorCount();
int ThreadCount();

// A listening TCP socket on 127.0.0.1 that is not close-on-exec, as a parent's server socket.
class InheritableListener
{
public:
    InheritableListener();
    ~InheritableListener();
    // "socket:[<inode>]", as /proc/<pid>/fd shows it.
    std::string link() const { return link_; }

private:
    int fd_ = -1;
    std::string link_;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int UnusedPort();
