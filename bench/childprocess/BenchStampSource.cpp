// A stream source for the benchmark only: paced packets of a chosen size whose first 8 bytes
// hold the CLOCK_MONOTONIC time (ns) at which the source hands them to its sink, so the
// receiver can measure every packet's way through the route. Stands in for the table's outside
// AsterSource (protocol 26) in the benchmark's private copy of the staged tree.
//
// url "stamp:fps=25,key=150000,frame=20000,gop=50": frame rate, key frame and other frame
// sizes in bytes, key frame interval. A StreamHeader1 (H.264, 1920x1080) comes first.
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <time.h>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"

namespace {

int64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::map<std::string, int> ParseOptions(const std::string& url)
{
    std::map<std::string, int> o = {{"fps", 25}, {"key", 150000}, {"frame", 20000}, {"gop", 50}};
    size_t colon = url.find(':');
    std::stringstream items(colon == std::string::npos ? "" : url.substr(colon + 1));
    for (std::string item; std::getline(items, item, ',');)
    {
        size_t eq = item.find('=');
        if (eq != std::string::npos)
            o[item.substr(0, eq)] = std::atoi(item.c_str() + eq + 1);
    }
    for (auto& kv : o)
        if (kv.second < 1)
            kv.second = 1;
    if (o["key"] < 8)
        o["key"] = 8;
    if (o["frame"] < 8)
        o["frame"] = 8;
    return o;
}

}  // namespace

class Cx_BenchStampSource : public Ix_StreamProtocolAdapter
{
    X_CLASS_BEGIN(Cx_BenchStampSource)
        X_INTERFACE(Ix_StreamProtocolAdapter)
    X_CLASS_END()

protected:
    Cx_BenchStampSource() = default;
    ~Cx_BenchStampSource() override { stop(); }

public:
    int set_callback(ICodecSink* sink) override
    {
        sink_ = sink;
        return 0;
    }
    int set_parameter(std::string, std::string) override { return 0; }
    int get_last_error(int*, std::string*) override { return 0; }

    int realdata_play(const StreamOpenParam& request) override
    {
        if (request.url.rfind("stamp:", 0) != 0 || !sink_)
            return -1;
        stop();
        options_ = ParseOptions(request.url);
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return 0;
    }
    int realstop() override
    {
        stop();
        return 0;
    }
    int make_key_frame() override { return 0; }
    int ptz_control(int, int, int, int, std::vector<int>) override { return 0; }
    int record_play(const StreamOpenParam&, const RecordQueryParam&) override { return -1; }
    int record_pause() override { return 0; }
    int record_resume() override { return 0; }
    int record_slow() override { return 0; }
    int record_fast() override { return 0; }
    int record_stop() override { return 0; }
    int record_getlength() override { return -1; }
    int record_getpos() override { return -1; }
    int record_setpos(int) override { return -1; }
    int record_set_abstime(std::string) override { return -1; }
    int record_get_abstime(std::string*) override { return -1; }
    int query_record(const StreamOpenParam&, const RecordQueryParam&, std::vector<RecordFileInfo>*) override
    {
        return -1;
    }
    int start_download(const StreamOpenParam&, const RecordQueryParam&, std::string) override { return -1; }
    int download_progress(int*, int) override { return -1; }
    int stop_download() override { return -1; }

private:
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

    void run()
    {
        const StreamHeader1 header = StreamHeader1::Make(kWireCodecH264, 1920, 1080);
        FrameInfo info{};
        if (sink_->realdata_callback(kSinkKindStream, header.data(), StreamHeader1::kSize, &info) < 0)
            return;
        const int fps = options_["fps"];
        std::string key(static_cast<size_t>(options_["key"]), '\x11');
        std::string other(static_cast<size_t>(options_["frame"]), '\x22');
        const auto step = std::chrono::nanoseconds(1000000000LL / fps);
        auto next = std::chrono::steady_clock::now();
        for (int64_t n = 0; running_.load(); ++n)
        {
            std::this_thread::sleep_until(next);
            next += step;
            std::string& payload = n % options_["gop"] == 0 ? key : other;
            info.frame_type = static_cast<int16_t>(&payload == &key ? kFrameKey : kFrameOther);
            info.frame_rate = fps;
            info.timestamp = n * 1000 / fps;
            const int64_t stamp = MonotonicNs();
            std::memcpy(&payload[0], &stamp, sizeof(stamp));
            if (sink_->realdata_callback(kSinkKindStream, payload.data(), static_cast<int>(payload.size()), &info) < 0)
                break;
        }
    }

    ICodecSink* sink_ = nullptr;
    std::map<std::string, int> options_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kStreamProtocolAdapterAster, Cx_BenchStampSource)
XEND_DEFINE_MODULE()
