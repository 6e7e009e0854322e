// MediaPipeline is loaded from the staged tree STAGE through the plug-in manager:
// mp_bench STAGE decode <file.h264>        decodes every access unit with the stream decoder
//                                          and prints the seconds it took and pictures per second
// mp_bench STAGE scale <i420 1080p file> <n> converts one 1920x1080 I420 picture to 704x576
//                                          BGRA n times with the scaler and with a bare sws_scale
//                                          loop, and prints milliseconds per picture of each
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "AnnexBReader.h"
#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_CodecSwscale.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

class CountingSink : public ICodecSink
{
public:
    int decframe_callback(PicturePlanes* planes, PictureInfo*) override
    {
        checksum += planes->y[0];  // touch the picture the way a consumer would
        ++pictures;
        return 0;
    }
    long pictures = 0;
    unsigned checksum = 0;
};

bool LoadMediaPipeline(const std::string& stage)
{
    static PluginLoaderEx loader(ToWide(stage + "/private/DadiveR3/core"), nullptr);
    return loader.LoadPluginFiles(L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline", 0, 1) > 0;
}

int Decode(const char* path)
{
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, &data))
        return std::fprintf(stderr, "cannot read %s\n", path), 1;
    std::vector<AccessUnit> units = SplitAccessUnits(data, CodecOfFileName(path));
    XComPtr<Ix_CodecStreamDecoder> decoder;
    decoder.create(ClassId(clsid::kCodecStreamDecoder));
    if (!decoder)
        return std::fprintf(stderr, "no decoder\n"), 1;
    CountingSink sink;
    decoder->set_callback(&sink);
    if (decoder->open_stream(0, 0, 27) != 0)
        return 1;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < units.size(); ++i)
        decoder->input_data(units[i].key ? 1 : 2, 25, reinterpret_cast<const char*>(units[i].bytes.data()),
                            static_cast<int>(units[i].bytes.size()), static_cast<int64_t>(i) * 40);
    decoder->close_stream();
    const double s = Seconds(start);
    std::printf("decode pictures=%ld seconds=%.3f fps=%.1f\n", sink.pictures, s, sink.pictures / s);
    return sink.pictures > 0 ? 0 : 1;
}

int Scale(const char* path, int n)
{
    const int sw = 1920, sh = 1080, dw = 704, dh = 576;
    std::vector<uint8_t> src;
    if (!ReadWholeFile(path, &src) || src.size() < static_cast<size_t>(sw * sh * 3 / 2))
        return std::fprintf(stderr, "need one 1920x1080 I420 picture in %s\n", path), 1;
    std::vector<uint8_t> dst(static_cast<size_t>(dw) * dh * 4);

    XComPtr<Ix_CodecSwscale> scaler;
    scaler.create(ClassId(clsid::kCodecSwscale));
    if (!scaler || scaler->set_format(1, sw, sh, 8, dw, dh, 0) != 0)
        return std::fprintf(stderr, "no scaler\n"), 1;
    SwsContext* ctx = sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr);
    const uint8_t* in[4] = {src.data(), src.data() + sw * sh, src.data() + sw * sh * 5 / 4, nullptr};
    const int in_stride[4] = {sw, sw / 2, sw / 2, 0};
    uint8_t* out[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int out_stride[4] = {dw * 4, 0, 0, 0};

    auto plugin_round = [&](int count) {
        int len = 0;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i)
            scaler->scale(reinterpret_cast<const char*>(src.data()), 0, reinterpret_cast<char*>(dst.data()), &len);
        return Seconds(start) * 1000.0 / count;
    };
    auto bare_round = [&](int count) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < count; ++i)
            sws_scale(ctx, in, in_stride, 0, sh, out, out_stride);
        return Seconds(start) * 1000.0 / count;
    };
    // Warm both up, then take the best of alternating rounds so that neither side gets the
    // colder caches or the lower clock.
    plugin_round(20);
    bare_round(20);
    double plugin_ms = 1e9, bare_ms = 1e9;
    for (int round = 0; round < 5; ++round)
    {
        plugin_ms = std::min(plugin_ms, plugin_round(n / 5));
        bare_ms = std::min(bare_ms, bare_round(n / 5));
    }
    sws_freeContext(ctx);
    std::printf("scale plugin_ms=%.3f bare_ms=%.3f ratio=%.3f\n", plugin_ms, bare_ms, plugin_ms / bare_ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool decode = argc >= 4 && std::strcmp(argv[2], "decode") == 0;
    const bool scale = argc >= 5 && std::strcmp(argv[2], "scale") == 0;
    if (!decode && !scale)
        return std::fprintf(stderr, "usage: mp_bench STAGE decode <file.h264> | STAGE scale <i420 1080p> <n>\n"), 2;
    if (!LoadMediaPipeline(argv[1]))
        return std::fprintf(stderr, "MediaPipeline not staged under %s\n", argv[1]), 1;
    return decode ? Decode(argv[3]) : Scale(argv[3], std::atoi(argv[4]));
}
