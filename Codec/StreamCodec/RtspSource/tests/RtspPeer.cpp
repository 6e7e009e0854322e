#include "RtspPeer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "DadiveR3/ClassIds.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"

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

bool RunCommand(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rtsp_source_XXXXXX";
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

bool MakeStreamFile(const std::string& path, const std::string& codec, const std::string& size,
                    double seconds)
{
    std::ostringstream cmd;
    cmd << "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" << size << ":rate=25 -t "
        << seconds << " -pix_fmt yuv420p ";
    if (codec == "h265")
        cmd << "-c:v libx265 -x265-params bframes=0:keyint=25:min-keyint=25:log-level=error -f hevc ";
    else
        cmd << "-c:v libx264 -bf 0 -g 25 -f h264 ";
    cmd << Quote(path);
    return RunCommand(cmd.str());
}

bool DecodeToI420(const std::string& in, const std::string& format, const std::string& out)
{
    return RunCommand("ffmpeg -nostdin -v error -y -f " + format + " -i " + Quote(in) +
                      " -f rawvideo -pix_fmt yuv420p " + Quote(out));
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

RtspServer::RtspServer(const std::vector<std::string>& args)
{
    int out[2];
    if (pipe(out) != 0)
        return;
    std::vector<std::string> argv_s = {"/usr/bin/python3", RTSP_SERVER_SCRIPT, "--port", "0"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    // Wait for "READY <port>" (GStreamer's start-up is slow on a loaded machine).
    std::string line;
    const uint64_t deadline = NowMs() + 30000;
    while (pid_ > 0 && NowMs() < deadline && line.find('\n') == std::string::npos)
    {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[128];
        ssize_t n = read(out[0], buf, sizeof(buf));
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.compare(0, 6, "READY ") == 0)
        port_ = std::atoi(line.c_str() + 6);
}

RtspServer::~RtspServer()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i)
    {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        usleep(50 * 1000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string RtspServer::url(const std::string& mount, const std::string& userinfo) const
{
    return "rtsp://" + (userinfo.empty() ? std::string() : userinfo + "@") + "127.0.0.1:" +
           std::to_string(port_) + "/" + mount;
}

void RtspServer::pause()
{
    if (pid_ > 0)
        kill(pid_, SIGSTOP);
}

void RtspServer::resume()
{
    if (pid_ > 0)
        kill(pid_, SIGCONT);
}

int PacketCollector::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    Packet p;
    p.kind = kind;
    p.data.assign(data ? data : "", data && len > 0 ? static_cast<size_t>(len) : 0);
    std::memset(&p.info, 0xff, sizeof(p.info));
    if (info)
        p.info = *info;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.push_back(std::move(p));
    }
    changed_.notify_all();
    return 0;
}

size_t PacketCollector::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_.size();
}

std::vector<Packet> PacketCollector::packets() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

bool PacketCollector::wait_until(const std::function<bool(const std::vector<Packet>&)>& ready,
                                 int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return ready(packets_); });
}

bool PacketCollector::wait_for_count(size_t n, int timeout_ms) const
{
    return wait_until([n](const std::vector<Packet>& p) { return p.size() >= n; }, timeout_ms);
}

size_t PacketCollector::headers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Packet& p : packets_)
        n += StreamHeader1::IsHeader(p.data.data(), static_cast<int>(p.data.size())) ? 1 : 0;
    return n;
}

XComPtr<Ix_StreamProtocolAdapter> CreateRtspSource()
{
    static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
    static const int loaded = loader.LoadPluginFiles(L"/private/Codec/StreamCodec/StreamAdapter/RtspSource",
                                                     L"RtspSource", 0, 1);
    XComPtr<Ix_StreamProtocolAdapter> source;
    if (loaded > 0)
        source.create(ClassId(clsid::kStreamProtocolAdapterRtsp));
    return source;
}

namespace {
std::string g_log_path;
}

void OpenTestLog(const std::string& path)
{
    if (!g_log_path.empty())
        return;
    g_log_path = path;
    ZQACE_Logging_Strategy::instance()->open_log(path.c_str(), "RtspSourceTest", 52428800, 1,
                                                 ZQACE_Logging_Strategy::kFlagFile |
                                                     ZQACE_Logging_Strategy::kFlagConsole);
}

std::string LoggedText()
{
    ZQACE_Logging_Strategy::instance()->flush(5000);
    return ReadFileBytes(g_log_path);
}

bool WriteFrames(const std::vector<Packet>& packets, size_t header_index, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (size_t i = header_index + 1; i < packets.size(); ++i)
    {
        const Packet& p = packets[i];
        if (StreamHeader1::IsHeader(p.data.data(), static_cast<int>(p.data.size())))
            break;
        out.write(p.data.data(), static_cast<std::streamsize>(p.data.size()));
    }
    return static_cast<bool>(out);
}
