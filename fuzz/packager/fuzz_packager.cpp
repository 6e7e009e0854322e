// Fuzz target: the packager fed arbitrary bytes. The first byte chooses the container, the
// codec, whether the first packet is also the codec extradata and how large the caller's
// buffer is; the rest is split into access units as a source would deliver them (start
// codes; each unit's first byte also picks its frame type and timestamp step). Every call
// must answer 0 or -1, never place more than the buffer holds, and close cleanly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MediaFuzzInput.h"
#include "StreamPackager.h"

namespace {

const char* const kNames[] = {"live.flv", "clip.mp4", "test.mpeg", "raw.h264", "x.unknown", "a.mpeg.bin",
                              "y.mkv", "z.ts"};

class CountingSink : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo*) override
    {
        if (kind != 0 || len <= 0 || !data)
            abort();
        bytes += len;
        checksum += static_cast<uint8_t>(data[0]) + static_cast<uint8_t>(data[len - 1]);
        return 0;
    }
    int64_t bytes = 0;
    unsigned checksum = 0;
};

void Check(int rc, int placed, int capacity)
{
    if (rc != 0 && rc != -1)
        abort();
    if (placed < 0 || placed > capacity)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const char* name = kNames[mode & 7];
    const bool hevc = mode & 0x08;
    const bool extradata = mode & 0x10;
    const int capacity = (mode & 0x20) ? 64 + data[1] * 16 : 1 << 20;

    std::vector<AccessUnit> units =
        UnitsAfterModeByte(data, size, hevc ? ElementaryCodec::kHevc : ElementaryCodec::kH264, 64);

    CountingSink sink;
    StreamPackager packager;
    packager.set_sink(&sink);
    packager.set_codec(0, hevc ? 174 : 28);
    std::vector<char> out(static_cast<size_t>(capacity));
    int placed = 0;
    const AccessUnit* first = units.empty() ? nullptr : &units[0];
    int rc = packager.open_stream2(name, 64 + (mode >> 6) * 100, 48, (mode >> 6) * 10,
                                   extradata && first ? reinterpret_cast<const char*>(first->bytes.data()) : nullptr,
                                   extradata && first ? static_cast<int>(first->bytes.size()) : 0, out.data(),
                                   capacity, &placed);
    Check(rc, placed, capacity);
    if (rc != 0)
        return 0;
    int64_t ts = 0;
    for (const AccessUnit& u : units)
    {
        const uint8_t pick = u.bytes.size() > 4 ? u.bytes[4] : 0;
        ts += (pick & 3) == 3 ? -80 : (pick & 3) * 40;  // also equal and going back
        const int type = u.key ? 1 : ((pick & 0x30) == 0x30 ? 0 : 2);
        placed = 0;
        rc = packager.input_data(type, reinterpret_cast<const char*>(u.bytes.data()), static_cast<int>(u.bytes.size()),
                                 ts, out.data(), capacity, &placed);
        Check(rc, placed, capacity);
        if (pick & 0x40)
            Check(packager.write_data(type, reinterpret_cast<const char*>(u.bytes.data()),
                                      static_cast<int>(u.bytes.size()), ts),
                  0, 0);
    }
    placed = 0;
    rc = packager.close_stream2(out.data(), capacity, &placed);
    Check(rc, placed, capacity);
    return 0;
}
