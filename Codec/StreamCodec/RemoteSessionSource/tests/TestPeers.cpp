/*
 * Test helpers: they write files and packet streams for fake peers, collect what a sink is given,
 * and read /proc to see children, descriptors and threads. A stream from SyntheticStream can be
 * stored with WritePacketFile and compared with what CollectingSink gathered, since all three use
 * TestPacket. The sink is filled on one thread and read on another, so its packet list is guarded
 * by a mutex and wait_for_count sleeps until enough have come.
 */
#include "TestPeers.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteText(const std::string& path, const std::string& text)
{
    // The folder is what stands before the last '/', so path must contain one; for a file directly
    // under the root it is empty and mkdir is skipped.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!folder.empty() && !RunCommand("mkdir -p " + ShellQuote(folder)))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

bool CopyFile(const std::string& from, const std::string& to, bool executable)
{
    std::string folder = to.substr(0, to.rfind('/'));
    if (!RunCommand("mkdir -p " + ShellQuote(folder) + " && cp " + ShellQuote(from) + " " + ShellQuote(to)))
        return false;
    return !executable || chmod(to.c_str(), 0755) == 0;
}

std::vector<std::string> FakeVideoServerArgs(const std::vector<std::string>& options)
{
    return PythonPeerArgs(std::string(LUMENDECK_PEERS_DIR) + "/fake_video_server.py", options);
}

std::vector<TestPacket> SyntheticStream(int frames, int size)
{
    std::vector<TestPacket> out;
    std::string header(256, '\0');
    std::memcpy(&header[0], "ZQ-STREAM-FILE", 14);
    int32_t codec = 27;
    std::memcpy(&header[164], &codec, 4);
    // One header packet of type 0 comes before the frames, so the result holds frames + 1 packets.
    out.push_back(TestPacket{1, 0, 0, 0, header});
    for (int i = 0; i < frames; ++i)
        out.push_back(TestPacket{1, i % 10 == 0 ? 1 : 2, 25, 40LL * i,
                                 std::string(static_cast<size_t>(size), static_cast<char>(i % 251))});
    return out;
}

bool WritePacketFile(const std::string& path, const std::vector<TestPacket>& packets)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("LDPKTS1\0", 8);
    for (const TestPacket& p : packets)
    {
        int32_t kind = p.kind, type = p.type, rate = p.rate;
        int64_t ts = p.timestamp;
        uint32_t len = static_cast<uint32_t>(p.data.size());
        // Fields are written one by one, so no struct padding gets into the file: 4 + 4 + 4 + 8 +
        // 4 = 24 bytes in host byte order, then the data. A 100-byte packet takes 124 bytes.
        out.write(reinterpret_cast<const char*>(&kind), 4);
        out.write(reinterpret_cast<const char*>(&type), 4);
        out.write(reinterpret_cast<const char*>(&rate), 4);
        out.write(reinterpret_cast<const char*>(&ts), 8);
        out.write(reinterpret_cast<const char*>(&len), 4);
        out.write(p.data.data(), static_cast<std::streamsize>(p.data.size()));
    }
    return static_cast<bool>(out);
}

int CollectingSink::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    // Checked on entry, so this counts deliveries that began after closed was set, not one that
    // was already inside.
    if (closed.load())
        ++deliveries_after_close;
    inside = true;
    // The delay runs with inside set and without the lock, so a test can act during a slow
    // delivery and still read the packets.
    if (delay_ms.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
    // A null info is recorded as -1 in type, rate and timestamp; null data becomes an empty
    // string.
    TestPacket p{kind, info ? info->frame_type : -1, info ? info->frame_rate : -1, info ? info->timestamp : -1,
                 std::string(data ? data : "", data && len > 0 ? static_cast<size_t>(len) : 0)};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.push_back(std::move(p));
    }
    changed_.notify_all();
    inside = false;
    return verdict.load();
}

std::vector<TestPacket> CollectingSink::packets()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

size_t CollectingSink::count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_.size();
}

bool CollectingSink::wait_for_count(size_t n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // True as soon as n or more packets are there, also when they came before the call; false on
    // timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return packets_.size() >= n; });
}

std::vector<ChildInfo> ChildrenOfThisProcess()
{
    std::vector<ChildInfo> out;
    const pid_t self = getpid();
    DIR* dir = opendir("/proc");
    if (!dir)
        return out;
    while (dirent* e = readdir(dir))
    {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string stat = ReadFileBytes(std::string("/proc/") + e->d_name + "/stat");
        // The program name stands in parentheses and may itself hold spaces or ')', so parsing
        // starts after the last ')'. From "42 (a b) S 7" come the state S and the parent 7.
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2 || ppid != self)
            continue;
        size_t open_paren = stat.find('(');
        // Children that have ended but are not yet collected are listed too, with state Z.
        out.push_back(ChildInfo{static_cast<pid_t>(std::atoi(e->d_name)), state,
                                stat.substr(open_paren + 1, close_paren - open_paren - 1)});
    }
    closedir(dir);
    return out;
}

bool ProcessExists(pid_t pid)
{
    struct stat st;
    // Stays true for an ended child until its parent has collected it.
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

namespace {
int CountEntries(const char* path)
{
    int n = 0;
    DIR* dir = opendir(path);
    // -1 tells a folder that cannot be opened from an empty one, which gives 0.
    if (!dir)
        return -1;
    while (dirent* e = readdir(dir))
        n += e->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
    return n;
}
}  // namespace

int OpenDescriptorCount()
{
    return CountEntries("/proc/self/fd") - 1;  // without the listing's own descriptor
}

int ThreadCount()
{
    return CountEntries("/proc/self/task");
}

InheritableListener::InheritableListener()
{
    // Opened without SOCK_CLOEXEC, so a child started by exec inherits it unless the starter
    // closes it.
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
        listen(fd_, 4);
    char target[256] = {0};
    // The link text names the socket by its inode, so the same socket can be recognised among
    // another process's descriptors. readlink adds no terminator, so the returned length is used.
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd_)).c_str(), target, sizeof(target) - 1);
    if (n > 0)
        link_.assign(target, static_cast<size_t>(n));
}

InheritableListener::~InheritableListener()
{
    if (fd_ >= 0)
        close(fd_);
}

int UnusedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    // Binding to port 0 lets the kernel pick a free port, and getsockname tells which. The port is
    // released again below, so another process may take it before the caller does; 0 means none
    // was found.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}
