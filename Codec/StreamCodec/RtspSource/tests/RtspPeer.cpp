#include "RtspPeer.h"

#include <chrono>
#include <cstring>
#include <fstream>

#include "DadiveR3/ClassIds.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"

RtspServer::RtspServer(const std::vector<std::string>& args)
    : peer_(PythonPeerArgs(RTSP_SERVER_SCRIPT, args))
{
}

std::string RtspServer::url(const std::string& mount, const std::string& userinfo) const
{
    return "rtsp://" + (userinfo.empty() ? std::string() : userinfo + "@") + "127.0.0.1:" +
           std::to_string(port()) + "/" + mount;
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
