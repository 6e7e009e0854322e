// PS parser and PS muxer throughput, for run_bench.sh:
//   ps_bench parse <file.ps>        the parser demultiplexing the file fed in random-size chunks
//   ps_bench mux <raw.h264> <out.ps> reading the raw stream's access units and writing them as PS
// Each prints "frames=N bytes=B seconds=S".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSource/PSParser.h"
#include "DeviceSource/PsMuxer.h"
#include "SimClip.h"

namespace {

class CountingSink : public ICodecSink
{
public:
    int realdata_callback(int, const char*, int len, FrameInfo*) override
    {
        ++packets;
        bytes += static_cast<size_t>(len);
        return 0;
    }
    size_t packets = 0;
    size_t bytes = 0;
};

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reads the file as a device sends it, in chunks of 1 byte to 16 KiB, straight into the parser.
int Parse(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return 1;
    CountingSink sink;
    std::mt19937 random(42);
    std::vector<char> chunk(16384);
    const auto t0 = std::chrono::steady_clock::now();
    {
        PSParser parser(PSParser::kHikvisionPs, &sink, "");
        size_t n;
        while ((n = std::fread(chunk.data(), 1, std::uniform_int_distribution<size_t>(1, chunk.size())(random), f)) > 0)
            parser.input(chunk.data(), static_cast<int>(n));
        parser.finish_input();
        while (!parser.closed())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fclose(f);
    std::printf("frames=%zu bytes=%zu seconds=%.4f\n", sink.packets - 1, sink.bytes, Seconds(t0));
    return 0;
}

int Mux(const char* in, const char* out)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::string error;
    auto clip = devsim::LoadClip(in, &error);
    if (!clip)
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    FILE* f = std::fopen(out, "wb");
    if (!f)
        return 1;
    std::vector<uint8_t> buffer;
    size_t total = 0;
    for (size_t k = 0; k < clip->frames.size(); ++k)
    {
        const devsim::ClipFrame& frame = clip->frames[k];
        buffer.clear();
        psmux::AppendFrame(&buffer, frame.bytes.data(), frame.bytes.size(), frame.key, clip->codec_id, k * 3600);
        std::fwrite(buffer.data(), 1, buffer.size(), f);
        total += buffer.size();
    }
    std::fclose(f);
    std::printf("frames=%zu bytes=%zu seconds=%.4f\n", clip->frames.size(), total, Seconds(t0));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "parse") == 0)
        return Parse(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "mux") == 0)
        return Mux(argv[2], argv[3]);
    std::fprintf(stderr, "usage: ps_bench parse <file.ps> | mux <raw.h264> <out.ps>\n");
    return 2;
}
