// One benchmark run: N streams through MediaPipeline's player with one stream strategy, from
// a staged tree. Prints one JSON object: time to first packet per stream, packets/s per stream,
// CPU of this process and of its child stream processes over the window (% of one core), RSS
// of each child, and (for the stamped source) the per-packet latency.
//
//   childprocess_bench --root <tree> --strategy 0|1 --streams N --protocol P --url URL
//                      [--warmup S] [--window S]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"

namespace {

int64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class BenchSink : public ICodecSink
{
public:
    explicit BenchSink(bool stamped) : stamped_(stamped) {}

    int realdata_callback(int, const char* data, int len, FrameInfo* info) override
    {
        const int64_t now = MonotonicNs();
        int64_t expected = 0;
        first_ns_.compare_exchange_strong(expected, now);
        ++packets_;
        const bool frame = info && (info->frame_type == kFrameKey || info->frame_type == kFrameOther);
        if (stamped_ && frame && len >= 8 && measuring_.load())
        {
            int64_t stamp;
            std::memcpy(&stamp, data, sizeof(stamp));
            std::lock_guard<std::mutex> lock(mutex_);
            latencies_us_.push_back((now - stamp) / 1000);
        }
        return 0;
    }

    int64_t first_ns() const { return first_ns_.load(); }
    long long packets() const { return packets_.load(); }
    void measure(bool on) { measuring_ = on; }
    std::vector<int64_t> latencies()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return latencies_us_;
    }

private:
    const bool stamped_;
    std::atomic<int64_t> first_ns_{0};
    std::atomic<long long> packets_{0};
    std::atomic<bool> measuring_{false};
    std::mutex mutex_;
    std::vector<int64_t> latencies_us_;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// utime + stime in clock ticks of a process (/proc/<pid>/stat).
long long CpuTicks(const std::string& pid)
{
    std::string stat = ReadText("/proc/" + pid + "/stat");
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close_paren + 2));
    std::string f;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i)
    {
        if (i == 14)
            utime = std::atoll(f.c_str());
        if (i == 15)
        {
            stime = std::atoll(f.c_str());
            break;
        }
    }
    return utime + stime;
}

long long RssKib(const std::string& pid)
{
    std::istringstream lines(ReadText("/proc/" + pid + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    return 0;
}

// The child stream processes of this process.
std::vector<std::string> StreamProcesses()
{
    std::vector<std::string> out;
    const std::string self = std::to_string(getpid());
    DIR* dir = opendir("/proc");
    while (dir)
    {
        dirent* e = readdir(dir);
        if (!e)
            break;
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        std::string stat = ReadText(std::string("/proc/") + e->d_name + "/stat");
        size_t open_paren = stat.find('('), close_paren = stat.rfind(')');
        if (open_paren == std::string::npos || close_paren == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close_paren + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self && stat.compare(open_paren + 1, 15, "SourceProcessHo") == 0)
            out.push_back(e->d_name);
    }
    if (dir)
        closedir(dir);
    return out;
}

long long ChildrenTicks(const std::vector<std::string>& pids)
{
    long long t = 0;
    for (const std::string& p : pids)
        t += CpuTicks(p);
    return t;
}

std::string Percentile(std::vector<int64_t> v, double q)
{
    if (v.empty())
        return "null";
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.3f", static_cast<double>(v[std::min(i, v.size() - 1)]) / 1000.0);
    return buf;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string root, url;
    int strategy = 1, streams = 1, protocol = PROTOCOL_RTSP;
    double warmup = 3, window = 10;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--root") root = v;
        else if (k == "--strategy") strategy = std::atoi(v.c_str());
        else if (k == "--streams") streams = std::atoi(v.c_str());
        else if (k == "--protocol") protocol = std::atoi(v.c_str());
        else if (k == "--url") url = v;
        else if (k == "--warmup") warmup = std::atof(v.c_str());
        else if (k == "--window") window = std::atof(v.c_str());
    }
    if (root.empty() || url.empty() || streams < 1)
    {
        std::fprintf(stderr, "usage: childprocess_bench --root R --strategy S --streams N --protocol P --url U\n");
        return 2;
    }
    PluginLoaderEx loader(ToWide(root + "/private/DadiveR3/core"), nullptr);
    if (loader.LoadPluginFiles(L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline", 0, 1) <= 0)
    {
        std::fprintf(stderr, "MediaPipeline did not load from %s\n", root.c_str());
        return 1;
    }

    const bool stamped = protocol == PROTOCOL_ASTER;
    std::vector<std::unique_ptr<BenchSink>> sinks;
    std::vector<XComPtr<Ix_CodecStreamPlayer>> players(static_cast<size_t>(streams));
    std::vector<int64_t> opened_ns(static_cast<size_t>(streams));
    int failed = 0;
    for (int i = 0; i < streams; ++i)
    {
        sinks.emplace_back(new BenchSink(stamped));
        XComPtr<Ix_CodecStreamPlayer>& player = players[static_cast<size_t>(i)];
        player.create(ClassId(clsid::kCodecStreamPlayer));
        player->set_stream_strategy(strategy);
        player->set_callback(sinks.back().get());
        StreamOpenParam request;
        request.protocol = protocol;
        request.url = url;
        request.chann_sn = "bench-" + std::to_string(i);
        opened_ns[static_cast<size_t>(i)] = MonotonicNs();
        failed += player->realdata_play(0, request) != 0 ? 1 : 0;
    }
    const int64_t deadline = MonotonicNs() + 30000000000LL;
    auto all_started = [&] {
        for (auto& s : sinks)
            if (!s->first_ns())
                return false;
        return true;
    };
    while (!all_started() && MonotonicNs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(warmup * 1000)));

    const std::vector<std::string> children = StreamProcesses();
    std::vector<long long> count0;
    for (auto& s : sinks)
    {
        count0.push_back(s->packets());
        s->measure(true);
    }
    const long long self0 = CpuTicks("self"), kids0 = ChildrenTicks(children);
    const int64_t t0 = MonotonicNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(window * 1000)));
    const int64_t t1 = MonotonicNs();
    const long long self1 = CpuTicks("self"), kids1 = ChildrenTicks(children);
    std::vector<long long> rss;
    for (const std::string& p : children)
        rss.push_back(RssKib(p));
    const long long self_rss = RssKib("self");
    std::vector<double> rates;
    std::vector<int64_t> latencies;
    for (size_t i = 0; i < sinks.size(); ++i)
    {
        sinks[i]->measure(false);
        rates.push_back(static_cast<double>(sinks[i]->packets() - count0[i]) / (static_cast<double>(t1 - t0) / 1e9));
        std::vector<int64_t> l = sinks[i]->latencies();
        latencies.insert(latencies.end(), l.begin(), l.end());
    }
    for (auto& p : players)
    {
        p->realstop();
        p.release();
    }

    const double seconds = static_cast<double>(t1 - t0) / 1e9;
    const double tck = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("{\"strategy\": %d, \"streams\": %d, \"protocol\": %d, \"failed\": %d, \"window_s\": %.2f", strategy,
                streams, protocol, failed, seconds);
    std::printf(", \"ttfp_ms\": [");
    for (size_t i = 0; i < sinks.size(); ++i)
        std::printf("%s%.1f", i ? ", " : "",
                    sinks[i]->first_ns() ? static_cast<double>(sinks[i]->first_ns() - opened_ns[i]) / 1e6 : -1.0);
    std::printf("], \"packets_per_s\": [");
    for (size_t i = 0; i < rates.size(); ++i)
        std::printf("%s%.2f", i ? ", " : "", rates[i]);
    std::printf("], \"cpu_parent_pct\": %.2f, \"cpu_children_pct\": %.2f, \"children\": %zu",
                100.0 * static_cast<double>(self1 - self0) / tck / seconds,
                100.0 * static_cast<double>(kids1 - kids0) / tck / seconds, children.size());
    std::printf(", \"rss_parent_kib\": %lld, \"rss_child_kib\": [", self_rss);
    for (size_t i = 0; i < rss.size(); ++i)
        std::printf("%s%lld", i ? ", " : "", rss[i]);
    std::printf("], \"latency_ms\": {\"samples\": %zu, \"p50\": %s, \"p99\": %s, \"max\": %s}}\n", latencies.size(),
                Percentile(latencies, 0.5).c_str(), Percentile(latencies, 0.99).c_str(),
                Percentile(latencies, 1.0).c_str());
    std::fflush(stdout);
    // Give the children their end (they stop 0.5 s after realStop) before this process goes.
    for (int i = 0; i < 50 && !StreamProcesses().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
