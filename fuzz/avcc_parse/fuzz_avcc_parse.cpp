// Fuzz target: AvcParameterSetPacket over arbitrary extradata; a packet that comes out holds
// only start-coded units taken from inside the record.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "AvcDecoderConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so a read past the record is a read past the buffer.
    std::vector<uint8_t> record(data, data + size);
    std::vector<uint8_t> packet;
    if (AvcParameterSetPacket(record.empty() ? nullptr : record.data(), record.size(), &packet))
    {
        if (packet.size() < 5 || packet[0] != 0 || packet[1] != 0 || packet[2] != 0 || packet[3] != 1 ||
            packet.size() > 2 * size)
            abort();
    }
    else if (!packet.empty())
    {
        abort();  // a refused record leaves the packet as it was
    }
    return 0;
}
