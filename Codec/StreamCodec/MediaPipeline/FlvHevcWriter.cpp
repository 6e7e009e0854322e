#include "FlvHevcWriter.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavformat/version.h>
}

namespace {

const uint8_t kTagVideo = 9;
const uint8_t kTagScript = 18;
const uint8_t kAmfNumber = 0;
const uint8_t kAmfString = 2;
const uint8_t kAmfEcmaArray = 8;
const uint8_t kAmfObjectEnd = 9;
const size_t kTagHeaderBytes = 11;

void Put8(std::vector<uint8_t>* out, unsigned v) { out->push_back(static_cast<uint8_t>(v)); }

void Put16(std::vector<uint8_t>* out, unsigned v)
{
    Put8(out, v >> 8);
    Put8(out, v);
}

void Put24(std::vector<uint8_t>* out, uint32_t v)
{
    Put8(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

void Put32(std::vector<uint8_t>* out, uint32_t v)
{
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

void Set24(std::vector<uint8_t>* out, size_t at, uint32_t v)
{
    (*out)[at] = static_cast<uint8_t>(v >> 16);
    (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
    (*out)[at + 2] = static_cast<uint8_t>(v);
}

// Tag type, data size (patched by EndTag), timestamp (24 bits + 8 extended), stream id 0.
size_t BeginTag(std::vector<uint8_t>* out, uint8_t type, uint32_t timestamp)
{
    const size_t start = out->size();
    Put8(out, type);
    Put24(out, 0);
    Put24(out, timestamp & 0xFFFFFF);
    Put8(out, (timestamp >> 24) & 0x7F);
    Put24(out, 0);
    return start;
}

void EndTag(std::vector<uint8_t>* out, size_t start)
{
    const size_t tag = out->size() - start;
    Set24(out, start + 1, static_cast<uint32_t>(tag - kTagHeaderBytes));
    Put32(out, static_cast<uint32_t>(tag));
}

void PutAmfName(std::vector<uint8_t>* out, const char* name)
{
    const size_t n = std::strlen(name);
    Put16(out, static_cast<unsigned>(n));
    out->insert(out->end(), name, name + n);
}

void PutAmfNumber(std::vector<uint8_t>* out, const char* name, double value)
{
    PutAmfName(out, name);
    Put8(out, kAmfNumber);
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    Put32(out, static_cast<uint32_t>(bits >> 32));
    Put32(out, static_cast<uint32_t>(bits));
}

void PutAmfString(std::vector<uint8_t>* out, const char* name, const char* value)
{
    PutAmfName(out, name);
    Put8(out, kAmfString);
    PutAmfName(out, value);
}

}  // namespace

void FlvHevcWriter::AppendHeader(std::vector<uint8_t>* out, int width, int height, int64_t bit_rate)
{
    const uint8_t file_header[] = {'F', 'L', 'V', 1, 0x01 /* video only */, 0, 0, 0, 9};
    out->insert(out->end(), file_header, file_header + sizeof(file_header));
    Put32(out, 0);  // no tag before the first one

    const size_t tag = BeginTag(out, kTagScript, 0);
    Put8(out, kAmfString);
    PutAmfName(out, "onMetaData");
    Put8(out, kAmfEcmaArray);
    Put32(out, 7);  // the entries below
    PutAmfNumber(out, "duration", 0.0);  // not known while streaming
    PutAmfNumber(out, "width", width);
    PutAmfNumber(out, "height", height);
    PutAmfNumber(out, "videodatarate", static_cast<double>(bit_rate) / 1024.0);
    PutAmfNumber(out, "videocodecid", kVideoCodecId);
    PutAmfString(out, "encoder", LIBAVFORMAT_IDENT);
    PutAmfNumber(out, "filesize", 0.0);
    Put16(out, 0);
    Put8(out, kAmfObjectEnd);
    EndTag(out, tag);
}

bool FlvHevcWriter::append_packet(std::vector<uint8_t>* out, const uint8_t* data, size_t len, bool key,
                                  int64_t dts_ms)
{
    if (!data || len == 0 || len > kMaxPacketBytes || dts_ms < last_dts_)
        return false;
    last_dts_ = dts_ms;
    // 31 bits of milliseconds, wrapping as FFmpeg's muxer wraps them.
    const uint32_t timestamp = static_cast<uint32_t>(static_cast<uint64_t>(dts_ms));
    const size_t tag = BeginTag(out, kTagVideo, timestamp);
    Put8(out, ((key ? 1u : 2u) << 4) | kVideoCodecId);
    out->insert(out->end(), data, data + len);
    EndTag(out, tag);
    return true;
}
