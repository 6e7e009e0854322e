// Fuzz target: the bytes are a sequence of records (1-byte kind, 2-byte length, bytes): kind
// even appends that many A-law bytes (a frame from outputFrame), odd takes up to 4 KiB of PCM
// bytes (a playback callback; real ones take 320 to 640). The buffer never holds more than its capacity, a take of more than
// is buffered plays silence and keeps the data, and every decoded sample is a G.711 level.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AudioPlaybackBuffer.h"
#include "G711Alaw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AudioPlaybackBuffer buffer;
    std::vector<uint8_t> out;
    size_t pos = 0;
    for (int records = 0; records < 2048 && pos + 3 <= size; ++records)
    {
        const uint8_t kind = data[pos];
        const size_t len = static_cast<size_t>(data[pos + 1]) | static_cast<size_t>(data[pos + 2]) << 8;
        pos += 3;
        if (kind % 2 == 0)
        {
            const size_t n = len < size - pos ? len : size - pos;
            const size_t before = buffer.fill();
            const int rc = buffer.append_alaw(data + pos, static_cast<int>(n));
            if ((rc == 0) != (before + 2 * n <= AudioPlaybackBuffer::kCapacityBytes))
                abort();
            pos += n;
        }
        else
        {
            const size_t bytes = len & 0x0FFE;
            out.assign(bytes, 0xEE);
            const size_t before = buffer.fill();
            buffer.take(out.data(), bytes);
            if (before < bytes)
            {
                if (buffer.fill() != before)
                    abort();
                for (uint8_t b : out)
                    if (b != 0)
                        abort();
            }
            else if (buffer.fill() != before - bytes)
            {
                abort();
            }
        }
        if (buffer.fill() > AudioPlaybackBuffer::kCapacityBytes)
            abort();
    }
    // Every code decodes to a level that encodes back to the same code.
    for (size_t i = 0; i < size; ++i)
        if (g711::AlawEncode(g711::AlawDecode(data[i])) != data[i])
            abort();
    return 0;
}
