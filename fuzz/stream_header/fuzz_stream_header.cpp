// Fuzz target: arbitrary bytes as the first packet of a stream. The first byte is the packet's
// frame type; the rest is read as StreamHeader1 the way the players choose their decoder or
// container and the way consumers recognise a header. The choice must always be a codec a
// decoder opens.
#include <cstdint>
#include <cstdlib>

#include "QueuedPacket.h"
#include "Utils/StreamRecords.h"
#include "Utils/WireCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    QueuedPacket packet;
    packet.info.frame_type = static_cast<int16_t>(static_cast<int8_t>(data[0]));
    packet.data.assign(reinterpret_cast<const char*>(data) + 1, reinterpret_cast<const char*>(data) + size);
    const int codec = StreamCodecOf(packet);
    if (codec != kWireCodecH264Old && codec != kWireCodecHevc && codec != kWireCodecHevcOld &&
        codec != kWireCodecMpeg4Old)
        abort();

    const char* bytes = packet.data.data();
    const int len = static_cast<int>(packet.data.size());
    if (StreamHeader1::IsHeader(bytes, len))
    {
        const int32_t id = StreamHeader1::ReadInt(bytes, StreamHeader1::kCodecOffset);
        StreamHeader1::ReadInt(bytes, StreamHeader1::kWidthOffset);
        StreamHeader1::ReadInt(bytes, StreamHeader1::kHeightOffset);
        const AVCodecID ffmpeg = wirecodec::FfmpegCodecOf(id);
        if (ffmpeg != AV_CODEC_ID_H264 && ffmpeg != AV_CODEC_ID_HEVC && ffmpeg != AV_CODEC_ID_MPEG4)
            abort();
    }
    return 0;
}
