#include "TestPeers.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
}  // namespace

uint64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms)
{
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
    while (NowMs() < deadline)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TempDir::TempDir(const char* tag)
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + tag + "_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()))
        path_ = buf.data();
}

TempDir::~TempDir()
{
    if (!path_.empty())
        RunCommand("rm -rf " + Quote(path_));
}

bool RunCommand(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteText(const std::string& path, const std::string& text)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!folder.empty() && !RunCommand("mkdir -p " + Quote(folder)))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

bool CopyFile(const std::string& from, const std::string& to, bool executable)
{
    std::string folder = to.substr(0, to.rfind('/'));
    if (!RunCommand("mkdir -p " + Quote(folder) + " && cp " + Quote(from) + " " + Quote(to)))
        return false;
    return !executable || chmod(to.c_str(), 0755) == 0;
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv, int ready_timeout_ms)
{
    int out[2];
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
    close(out[1]);
    if (pid_ <= 0)
    {
        close(out[0]);
        return;
    }
    reader_ = std::thread([this, fd = out[0]] { read_loop(fd); });
    std::string line = wait_line("READY ", ready_timeout_ms);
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

void PeerProcess::stop()
{
    if (pid_ > 0)
    {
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
        pid_ = -1;
    }
    if (reader_.joinable())
        reader_.join();
}

std::vector<std::string> FakeVideoServerArgs(const std::vector<std::string>& options)
{
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(LUMENDECK_PEERS_DIR) + "/fake_video_server.py",
                                     "--port", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

std::vector<TestPacket> SyntheticStream(int frames, int size)
{
    std::vector<TestPacket> out;
    std::string header(256, '\0');
    std::memcpy(&header[0], "ZQ-STREAM-FILE", 14);
    int32_t codec = 27;
    std::memcpy(&header[164], &codec, 4);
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
    if (closed.load())
        ++deliveries_after_close;
    inside = true;
    if (delay_ms.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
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
        std::string stat = ReadText(std::string("/proc/") + e->d_name + "/stat");
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2 || ppid != self)
            continue;
        size_t open_paren = stat.find('(');
        out.push_back(ChildInfo{static_cast<pid_t>(std::atoi(e->d_name)), state,
                                stat.substr(open_paren + 1, close_paren - open_paren - 1)});
    }
    closedir(dir);
    return out;
}

bool ProcessExists(pid_t pid)
{
    struct stat st;
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

namespace {
int CountEntries(const char* path)
{
    int n = 0;
    DIR* dir = opendir(path);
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
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
        listen(fd_, 4);
    char target[256] = {0};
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
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}
