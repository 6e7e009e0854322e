// Fuzz target: arbitrary bytes through the PS parser, as a device's live callback hands them
// over: the first byte picks the build (Hikvision program stream or Dahua elementary stream
// with its "DHAV" head) and the chunk sizes; the parser must read everything and end, never
// crash, and deliver only a header and then non-empty frames.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "DeviceSource/PSParser.h"
#include "Utils/StreamRecords.h"

namespace {

class CheckingSink : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override
    {
        if (kind != kSinkKindStream || !data || len <= 0 || !info)
            abort();
        if (packets++ == 0 && !StreamHeader1::IsHeader(data, len))
            abort();  // the header always goes first
        volatile char touch = data[0] ^ data[len - 1];  // the whole range must be readable
        (void)touch;
        return 0;
    }
    int packets = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const PSParser::Build build = (data[0] & 1) ? PSParser::kDahuaEs : PSParser::kHikvisionPs;
    const size_t piece = 1 + (data[0] >> 1) * 61;  // 1 to 7748 bytes
    CheckingSink sink;
    {
        PSParser parser(build, &sink, "");
        for (size_t at = 1; at < size; at += piece)
        {
            const size_t n = size - at < piece ? size - at : piece;
            if (parser.input(reinterpret_cast<const char*>(data + at), static_cast<int>(n)) != 0)
                break;  // the parser has given up on the stream
        }
        parser.finish_input();
        while (!parser.closed())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
