// mediapipeline_media_tool: drives the staged MediaPipeline's packager, publisher, first screen
// and transcoder over an elementary stream file, for the tests against ffmpeg, Chromium and
// nginx (and for the benchmarks). Every access unit goes in as a source delivers it: frame
// type 1 for key pictures, 2 for others, timestamps 40 ms apart.
//
//   package <in> <out> [--name N] [--codec ID] [--buffer BYTES] [--sink FILE] [--no-extradata]
//           [--width W --height H] [--repeat N]
//       open_stream2 with name N (default: out's file name) and the first key frame as
//       extradata (as downloads do); writes header, packets and trailer to out; --sink also
//       writes every byte the sink receives to FILE. Prints "units U bytes B seconds S".
//   publish <in> <url> [--realtime] [--first-url U]
//       with --first-url, opens U first and then url on the same publisher, prints "reopened"
//       and waits for a line on stdin before sending
//   firstscreen <in> <out.jpg> [--quality Q] [--scaled WxH] [--runs N]
//       prints the key unit, the JPEG's size and the milliseconds from the key frame to the
//       JPEG (the last run, the first, and the median after the first)
//   transcode <in> <out> [--width W --height H --fps F --bitrate B] [--text T --x X --y Y
//             --scale S] [--passthrough]                       prints "units U packets P keys K"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AnnexBReader.h"
#include "Codec/Ix_CodecStreamFirstScreen.h"
#include "Codec/Ix_CodecStreamPackager.h"
#include "Codec/Ix_CodecStreamPublisher.h"
#include "Codec/Ix_CodecStreamTranscoder.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Args
{
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;

    std::string get(const std::string& key, const std::string& fallback = "") const
    {
        auto it = options.find(key);
        return it == options.end() ? fallback : it->second;
    }
    int get_int(const std::string& key, int fallback) const
    {
        auto it = options.find(key);
        return it == options.end() ? fallback : std::atoi(it->second.c_str());
    }
    bool has(const std::string& key) const { return options.count(key) > 0; }
};

Args Parse(int argc, char** argv)
{
    Args args;
    for (int i = 2; i < argc; ++i)
    {
        std::string a = argv[i];
        if (a.rfind("--", 0) == 0)
        {
            const bool flag = i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0;
            args.options[a.substr(2)] = flag ? "1" : argv[++i];
        }
        else
        {
            args.positional.push_back(a);
        }
    }
    return args;
}

bool LoadMediaPipeline()
{
    static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
    return loader.LoadPluginFiles(L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline", 0, 1) > 0;
}

template <class I>
XComPtr<I> Create(const char* clsid)
{
    XComPtr<I> p;
    p.create(ClassId(clsid));
    return p;
}

std::vector<AccessUnit> Units(const std::string& path)
{
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, &data))
        return {};
    return SplitAccessUnits(data, CodecOfFileName(path));
}

const char* Bytes(const AccessUnit& u) { return reinterpret_cast<const char*>(u.bytes.data()); }
int Size(const AccessUnit& u) { return static_cast<int>(u.bytes.size()); }

class FileSink : public ICodecSink
{
public:
    explicit FileSink(FILE* f) : file_(f) {}
    int realdata_callback(int kind, const char* data, int len, FrameInfo*) override
    {
        if (kind == 0 && len > 0)
            std::fwrite(data, 1, static_cast<size_t>(len), file_);
        return 0;
    }

private:
    FILE* file_;
};

std::string FileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Package(const Args& a)
{
    std::vector<AccessUnit> units = Units(a.positional.at(0));
    if (units.empty())
        return std::fprintf(stderr, "no access units\n"), 2;
    XComPtr<Ix_CodecStreamPackager> packager = Create<Ix_CodecStreamPackager>(clsid::kCodecStreamPackager);
    if (!packager)
        return std::fprintf(stderr, "no packager\n"), 2;
    FILE* out = std::fopen(a.positional.at(1).c_str(), "wb");
    if (!out)
        return 2;
    FILE* sink_file = a.has("sink") ? std::fopen(a.get("sink").c_str(), "wb") : nullptr;
    FileSink sink(sink_file);
    if (sink_file)
        packager->set_callback(&sink);
    packager->set_codec(0, a.get_int("codec", 28));
    std::vector<char> buffer(static_cast<size_t>(a.get_int("buffer", 31481856)));
    const int repeat = a.get_int("repeat", 1);

    size_t first_key = 0;
    while (first_key < units.size() && !units[first_key].key)
        ++first_key;
    if (first_key == units.size())
        return std::fprintf(stderr, "no key frame\n"), 2;
    const bool extradata = !a.has("no-extradata");
    int written = 0;
    int rc = packager->open_stream2(a.get("name", FileName(a.positional.at(1))), a.get_int("width", 1920),
                                    a.get_int("height", 1080), 25, extradata ? Bytes(units[first_key]) : nullptr,
                                    extradata ? Size(units[first_key]) : 0, buffer.data(),
                                    static_cast<int>(buffer.size()), &written);
    if (rc != 0)
        return std::fprintf(stderr, "open_stream2 failed\n"), 1;
    std::fwrite(buffer.data(), 1, static_cast<size_t>(written), out);
    int64_t total = written;
    int failures = 0;
    int64_t clock = 0;
    size_t fed = 0;
    const Clock::time_point start = Clock::now();
    for (int r = 0; r < repeat; ++r)
    {
        for (size_t i = first_key; i < units.size(); ++i)
        {
            clock += 40;
            written = 0;
            if (packager->input_data(units[i].key ? 1 : 2, Bytes(units[i]), Size(units[i]), clock, buffer.data(),
                                     static_cast<int>(buffer.size()), &written) != 0)
                ++failures;
            std::fwrite(buffer.data(), 1, static_cast<size_t>(written), out);
            total += written;
            ++fed;
        }
    }
    written = 0;
    if (packager->close_stream2(buffer.data(), static_cast<int>(buffer.size()), &written) != 0)
        ++failures;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fwrite(buffer.data(), 1, static_cast<size_t>(written), out);
    total += written;
    std::fclose(out);
    if (sink_file)
        std::fclose(sink_file);
    std::printf("units %zu bytes %lld failures %d seconds %.6f\n", fed, static_cast<long long>(total), failures,
                seconds);
    return failures == 0 ? 0 : 1;
}

int Publish(const Args& a)
{
    std::vector<AccessUnit> units = Units(a.positional.at(0));
    XComPtr<Ix_CodecStreamPublisher> publisher = Create<Ix_CodecStreamPublisher>(clsid::kCodecStreamPublisher);
    if (units.empty() || !publisher)
        return 2;
    if (a.has("first-url") && publisher->open_stream(a.get("first-url"), 0, 0) != 0)
        return std::printf("first open failed\n"), 1;
    if (publisher->open_stream(a.positional.at(1), 0, 0) != 0)
        return std::printf("open failed\n"), 1;
    if (a.has("first-url"))
    {
        std::printf("reopened\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof(line), stdin))
            return 2;
    }
    const bool realtime = a.has("realtime");
    const Clock::time_point start = Clock::now();
    int sent = 0;
    for (size_t i = 0; i < units.size(); ++i)
    {
        if (realtime)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * i));
        if (publisher->input_data(Bytes(units[i]), Size(units[i]), units[i].key ? 1 : 2,
                                  static_cast<int64_t>(i) * 40) != 0)
            return std::printf("sent %d then failed\n", sent), 1;
        ++sent;
    }
    publisher->close_stream();
    std::printf("sent %d\n", sent);
    return 0;
}

// One first screen from open to JPEG; false on a failure. *ms: from feeding the key frame to
// the JPEG.
bool SnapOnce(const std::vector<AccessUnit>& units, const Args& a, std::vector<char>* jpeg, int* len, int* key_unit,
              double* ms, double* snap_ms)
{
    XComPtr<Ix_CodecStreamFirstScreen> fs = Create<Ix_CodecStreamFirstScreen>(clsid::kCodecStreamFirstScreen);
    if (!fs || fs->open_stream(0, 0, 0) != 0)
        return false;
    *key_unit = -1;
    Clock::time_point key_fed = Clock::now();
    for (size_t i = 0; i < units.size() && *key_unit < 0; ++i)
    {
        int got = 0;
        key_fed = Clock::now();
        if (fs->input_data(0, Bytes(units[i]), Size(units[i]), static_cast<int64_t>(i) * 40, &got) != 0)
            return std::printf("decode failed at %zu\n", i), false;
        if (got)
            *key_unit = static_cast<int>(i);
    }
    if (*key_unit < 0)
        return std::printf("no key picture\n"), false;
    int w = 0, h = 0;
    const int quality = a.get_int("quality", 90);
    const Clock::time_point snap_start = Clock::now();
    int rc;
    if (a.has("scaled") && std::sscanf(a.get("scaled").c_str(), "%dx%d", &w, &h) == 2)
        rc = fs->snap_scaled("jpg", quality, w, h, jpeg->data(), static_cast<int>(jpeg->size()), len);
    else
        rc = fs->snap("jpg", quality, jpeg->data(), static_cast<int>(jpeg->size()), len);
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - key_fed).count();
    *snap_ms = std::chrono::duration<double, std::milli>(Clock::now() - snap_start).count();
    fs->close_stream();
    return rc == 0 || (std::printf("snap failed\n"), false);
}

int FirstScreen(const Args& a)
{
    std::vector<AccessUnit> units = Units(a.positional.at(0));
    if (units.empty())
        return 2;
    std::vector<char> jpeg(64 << 20);
    int len = 0, key_unit = -1;
    const int runs = a.get_int("runs", 1);
    std::vector<double> times;
    double first_snap_ms = 0;
    for (int r = 0; r < runs; ++r)
    {
        double ms = 0, snap_ms = 0;
        if (!SnapOnce(units, a, &jpeg, &len, &key_unit, &ms, &snap_ms))
            return 1;
        times.push_back(ms);
        if (r == 0)
            first_snap_ms = snap_ms;
    }
    FILE* f = std::fopen(a.positional.at(1).c_str(), "wb");
    if (!f)
        return 2;
    std::fwrite(jpeg.data(), 1, static_cast<size_t>(len), f);
    std::fclose(f);
    std::vector<double> warm(times.begin() + (times.size() > 1 ? 1 : 0), times.end());
    std::sort(warm.begin(), warm.end());
    std::printf("key_unit %d bytes %d key_to_jpeg_ms %.3f first_ms %.3f first_snap_ms %.3f median_ms %.3f\n", key_unit,
                len, times.back(), times.front(), first_snap_ms, warm[warm.size() / 2]);
    return 0;
}

int Transcode(const Args& a)
{
    std::vector<AccessUnit> units = Units(a.positional.at(0));
    XComPtr<Ix_CodecStreamTranscoder> tc = Create<Ix_CodecStreamTranscoder>(clsid::kCodecStreamTranscoder);
    if (units.empty() || !tc)
        return 2;
    TranscodeConfig config;
    config.passthrough = a.has("passthrough") ? 1 : 0;
    TranscodeSettings& o = config.output;
    o.width = a.get_int("width", o.width);
    o.height = a.get_int("height", o.height);
    o.fps = a.get_int("fps", o.fps);
    o.bit_rate = a.get_int("bitrate", o.bit_rate);
    o.min_rate = a.get_int("bitrate", o.min_rate);
    o.max_rate = a.get_int("bitrate", o.max_rate);
    o.rate_tolerance = a.get_int("bitrate", o.rate_tolerance);
    if (tc->open_stream(0, 0, &config) != 0)
        return std::printf("open failed\n"), 1;
    if (a.has("text"))
    {
        int colour[4] = {a.get_int("blue", 255), a.get_int("green", 255), a.get_int("red", 255), 0};
        tc->set_overlay(a.get_int("x", 20), a.get_int("y", 100), a.get("text"), 0,
                        std::atof(a.get("scale", "0.8").c_str()), colour, 0, 1);
    }
    FILE* out = std::fopen(a.positional.at(1).c_str(), "wb");
    if (!out)
        return 2;
    std::vector<char> buffer(8 << 20);
    int packets = 0, keys = 0, failures = 0;
    const int realtime_fps = a.get_int("realtime", 0);
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < units.size(); ++i)
    {
        if (realtime_fps > 0)
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 * i / realtime_fps));
        int type = 0, len = 0;
        if (tc->transcode(units[i].key ? 1 : 2, 0, Bytes(units[i]), Size(units[i]), static_cast<int64_t>(i) * 40,
                          &type, buffer.data(), static_cast<int>(buffer.size()), &len) != 0)
            ++failures;
        if (len > 0)
        {
            std::fwrite(buffer.data(), 1, static_cast<size_t>(len), out);
            ++packets;
            keys += type == 1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    tc->close_stream();
    std::fclose(out);
    std::printf("units %zu packets %d keys %d failures %d seconds %.6f\n", units.size(), packets, keys, failures,
                seconds);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return std::fprintf(stderr, "usage: %s package|publish|firstscreen|transcode <in> <out> [options]\n", argv[0]), 2;
    if (!LoadMediaPipeline())
        return std::fprintf(stderr, "MediaPipeline does not load\n"), 2;
    const std::string command = argv[1];
    const Args args = Parse(argc, argv);
    if (args.positional.size() < 2)
        return 2;
    if (command == "package")
        return Package(args);
    if (command == "publish")
        return Publish(args);
    if (command == "firstscreen")
        return FirstScreen(args);
    if (command == "transcode")
        return Transcode(args);
    return 2;
}
