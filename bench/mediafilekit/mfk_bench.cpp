// MediaFileKit and FileSource benchmarks (run by run_bench.sh). Everything is loaded from a
// staged tree through the plug-in manager, as the system uses it:
//   mfk_bench STAGE analyze FILE                  read every video frame with the file analyzer
//   mfk_bench STAGE zq FILE OUT.zq REPEAT         write the file's frames REPEAT times as a stream
//                                                 file, then read it back
//   mfk_bench STAGE filesource FILE STRATEGY S    FileSource through MediaPipeline's player for S
//                                                 seconds: packets/s and CPU of both processes
//   mfk_bench STAGE seek FILE MS...               set_pos to each position in turn and read the
//                                                 key frame it lands on: the time of each
// Each prints one line of key=value pairs.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Codec/Ix_CodecFileAnalyzer.h"
#include "Codec/Ix_CodecFileEncoder.h"
#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SelfCpu()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// CPU seconds of this process's living children (the child stream process).
double ChildrenCpu()
{
    double total = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr)
    {
        std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(f, line))
            continue;
        const size_t close = line.rfind(')');
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> v;
        std::string w;
        while (rest >> w)
            v.push_back(w);
        if (v.size() > 13 && std::atoi(v[1].c_str()) == getpid())
            total += (std::atof(v[11].c_str()) + std::atof(v[12].c_str())) / ticks;
    }
    if (d)
        closedir(d);
    return total;
}

struct Frame
{
    int type;
    int64_t ts;
    std::string data;
};

std::vector<Frame> ReadAll(const std::string& path)
{
    std::vector<Frame> out;
    XComPtr<Ix_CodecFileAnalyzer> a;
    a.create(ClassId(clsid::kCodecFileAnalyzer));
    if (!a || a->open_file(path) != 0)
        return out;
    std::vector<char> buf(4 << 20);
    int type = 0, len = 0;
    int64_t ts = 0;
    while (a->read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) == 0)
        out.push_back({type, ts, std::string(buf.data(), static_cast<size_t>(len))});
    return out;
}

int Analyze(const std::string& path)
{
    XComPtr<Ix_CodecFileAnalyzer> a;
    a.create(ClassId(clsid::kCodecFileAnalyzer));
    std::vector<char> buf(4 << 20);
    const double t0 = Now();
    if (!a || a->open_file(path) != 0)
        return 1;
    int type = 0, len = 0, frames = 0;
    int64_t ts = 0, bytes = 0;
    while (a->read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) == 0)
    {
        ++frames;
        bytes += len;
    }
    a->close_file();
    std::printf("frames=%d bytes=%lld seconds=%.4f\n", frames, static_cast<long long>(bytes), Now() - t0);
    return 0;
}

int StreamFile(const std::string& path, const std::string& out, int repeat)
{
    const std::vector<Frame> frames = ReadAll(path);
    if (frames.empty())
        return 1;
    XComPtr<Ix_CodecFileEncoder> w;
    w.create(ClassId(clsid::kCodecFileEncoderZQ));
    StreamHeader1 h = StreamHeader1::Make(kWireCodecH264);
    double t0 = Now();
    if (!w || w->open_file(out, const_cast<char*>(h.data()), StreamHeader1::kSize) != 0)
        return 1;
    int64_t ts = 1700000000000;
    for (int r = 0; r < repeat; ++r)
        for (const Frame& f : frames)
            w->input_package(f.type, const_cast<char*>(f.data.data()), static_cast<int>(f.data.size()), ts += 40);
    w->close_file();
    const double write_s = Now() - t0;

    XComPtr<Ix_CodecFileAnalyzer> r;
    r.create(ClassId(clsid::kCodecFileAnalyzerZQ));
    std::vector<char> buf(2 << 20);
    t0 = Now();
    if (!r || r->open_file(out) != 0)
        return 1;
    int type = 0, len = 0, n = 0;
    int64_t t = 0;
    while (r->read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, t) == 0)
        ++n;
    const double read_s = Now() - t0;
    std::ifstream sized(out, std::ios::binary | std::ios::ate);
    std::printf("records=%d bytes=%lld write_seconds=%.4f read_seconds=%.4f\n", n,
                static_cast<long long>(sized.tellg()), write_s, read_s);
    return 0;
}

class CountingSink : public ICodecSink
{
public:
    int realdata_callback(int, const char* data, int len, FrameInfo* info) override
    {
        if (data && len > 0 && info && info->frame_type != kFrameNoData)
            ++frames;
        return 0;
    }
    std::atomic<long> frames{0};
};

int PlayFile(const std::string& path, int strategy, double seconds)
{
    CountingSink sink;
    XComPtr<Ix_CodecStreamPlayer> player;
    player.create(ClassId(clsid::kCodecStreamPlayer));
    if (!player)
        return 1;
    player->set_stream_strategy(strategy);
    player->set_callback(&sink);
    StreamOpenParam r;
    r.protocol = PROTOCOL_STANDARD_FILE;
    r.url = path;
    if (player->record_play(0, r, RecordQueryParam()) != 0)
        return 1;
    // Past the start (and the child's start-up), then the window.
    while (sink.frames < 25)
        usleep(10000);
    const long f0 = sink.frames;
    const double c0 = SelfCpu(), k0 = ChildrenCpu(), t0 = Now();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    const double wall = Now() - t0;
    const long n = sink.frames - f0;
    const double self = SelfCpu() - c0, child = ChildrenCpu() - k0;
    player->record_stop();
    std::printf("strategy=%d packets_per_second=%.1f cpu_self_percent=%.1f cpu_child_percent=%.1f\n", strategy,
                n / wall, 100 * self / wall, 100 * child / wall);
    return 0;
}

// One analyzer, one seek after the other: each seek's time up to its first frame.
int Seek(const std::string& path, char** positions, int count)
{
    XComPtr<Ix_CodecFileAnalyzer> a;
    a.create(ClassId(clsid::kCodecFileAnalyzer));
    if (!a || a->open_file(path) != 0)
        return 1;
    std::vector<char> buf(4 << 20);
    for (int i = 0; i < count; ++i)
    {
        const int64_t target = std::atoll(positions[i]);
        int type = 0, len = 0;
        int64_t ts = -1;
        const double t0 = Now();
        if (a->set_pos(target) != 0 || a->read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) != 0)
            return 1;
        std::printf("target=%lld landed=%lld type=%d seconds=%.4f\n", static_cast<long long>(target),
                    static_cast<long long>(ts), type, Now() - t0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: mfk_bench STAGE analyze|zq|filesource|seek FILE ...\n");
        return 2;
    }
    static PluginLoaderEx loader(ToWide(std::string(argv[1]) + "/private/DadiveR3/core"), nullptr);
    if (loader.LoadPluginFiles(L"/private/Codec/FileCodec/MediaFileKit", L"MediaFileKit", 0, 1) <= 0 ||
        loader.LoadPluginFiles(L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline", 0, 1) <= 0)
        return 1;
    const std::string mode = argv[2];
    if (mode == "analyze")
        return Analyze(argv[3]);
    if (mode == "zq" && argc >= 6)
        return StreamFile(argv[3], argv[4], std::atoi(argv[5]));
    if (mode == "filesource" && argc >= 6)
        return PlayFile(argv[3], std::atoi(argv[4]), std::atof(argv[5]));
    if (mode == "seek" && argc >= 5)
        return Seek(argv[3], argv + 4, argc - 4);
    return 2;
}
