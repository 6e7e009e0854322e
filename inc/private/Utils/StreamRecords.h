// Stream request records, protocol numbers, codec ids and the 256-byte stream header.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

enum StreamProtocol : int32_t
{
    PROTOCOL_STANDARD_FILE = 1,
    PROTOCOL_HIKVISION = 2,
    PROTOCOL_DAHUA = 3,
    PROTOCOL_ASTER = 26,
    PROTOCOL_IMOS = 10090,
    PROTOCOL_RTSP = 20002,
    PROTOCOL_ONVIF = 20003,
    PROTOCOL_RTMP = 20005,
    PROTOCOL_ICE_SESSION = 20006,
    PROTOCOL_STREAM_PROCESS = 20007,
    PROTOCOL_NATIVE_ERROR = 30002,
};

// Codec ids on the wire (FFmpeg numbers of two releases). Map them to FFmpeg's own enum in
// one table; never compare against raw AVCodecID values.
enum WireCodecId : int32_t
{
    kWireCodecMpeg4Old = 13,
    kWireCodecH264 = 27,
    kWireCodecH264Old = 28,
    kWireCodecHevc = 173,
    kWireCodecHevcOld = 174,
    kWireCodecVc1Old = 71,  // VC-1 in the older numbering; the file kit's decoder refuses it
};

// Stream request; the field order is that of N::StreamNetInfo.
struct StreamOpenParam
{
    int32_t reserved_int1 = 0;
    int32_t protocol = 0;
    int32_t reserved_int3 = 0;
    int32_t reserved_int4 = 0;
    std::string ipaddr;
    std::string reserved_str6;
    int32_t port = 0;
    int32_t channel = 0;
    int32_t stream = 0;
    int32_t reserved_int10 = 0;
    int32_t reserved_int11 = 0;
    std::string reserved_str12;
    std::string chann_sn;
    std::string user_name;
    std::string user_pwd;  // never logged
    std::string url;
    std::string reserved_str17;
    std::string cascade;

    bool operator==(const StreamOpenParam& o) const
    {
        return reserved_int1 == o.reserved_int1 && protocol == o.protocol &&
               reserved_int3 == o.reserved_int3 && reserved_int4 == o.reserved_int4 &&
               ipaddr == o.ipaddr && reserved_str6 == o.reserved_str6 && port == o.port &&
               channel == o.channel && stream == o.stream && reserved_int10 == o.reserved_int10 &&
               reserved_int11 == o.reserved_int11 && reserved_str12 == o.reserved_str12 &&
               chann_sn == o.chann_sn && user_name == o.user_name && user_pwd == o.user_pwd &&
               url == o.url && reserved_str17 == o.reserved_str17 && cascade == o.cascade;
    }
    bool operator!=(const StreamOpenParam& o) const { return !(*this == o); }
};

// Recorded-video condition; the field order is that of N::RecordConditionInfo.
struct RecordQueryParam
{
    std::string start_time;  // YYYY-MM-DD hh:mm:ss
    std::string end_time;
    std::string reserved_str3;
    int32_t reserved_int4 = 0;
    int32_t reserved_int5 = 0;
    int32_t rec_type = 0;
    std::string reserved_str7;
    std::string reserved_str8;

    bool operator==(const RecordQueryParam& o) const
    {
        return start_time == o.start_time && end_time == o.end_time &&
               reserved_str3 == o.reserved_str3 && reserved_int4 == o.reserved_int4 &&
               reserved_int5 == o.reserved_int5 && rec_type == o.rec_type &&
               reserved_str7 == o.reserved_str7 && reserved_str8 == o.reserved_str8;
    }
};

// One found recording; the field order is that of N::RecordResultInfo.
struct RecordFileInfo
{
    std::string start_time;
    std::string end_time;
    std::string file_name;
    int32_t file_type = 0;
    int32_t file_size = 0;
    int32_t reserved_int6 = 0;
    int32_t reserved_int7 = 0;

    bool operator==(const RecordFileInfo& o) const
    {
        return start_time == o.start_time && end_time == o.end_time && file_name == o.file_name &&
               file_type == o.file_type && file_size == o.file_size &&
               reserved_int6 == o.reserved_int6 && reserved_int7 == o.reserved_int7;
    }
};

typedef std::vector<RecordFileInfo> RecordFileList;

// The 256-byte header that starts every stream and the system's stream file.
struct StreamHeader1
{
    enum
    {
        kSize = 256,
        kMagicOffset = 0,
        kCodecOffset = 164,
        kWidthOffset = 176,
        kHeightOffset = 180,
    };
    static constexpr const char* kMagic = "ZQ-STREAM-FILE";
    static constexpr size_t kMagicLength = 14;

    unsigned char bytes[kSize];

    StreamHeader1() { std::memset(bytes, 0, sizeof(bytes)); }

    static StreamHeader1 Make(int32_t vcodecid, int32_t width = 0, int32_t height = 0)
    {
        StreamHeader1 h;
        std::memcpy(h.bytes, kMagic, kMagicLength);
        h.put(kCodecOffset, vcodecid);
        h.put(kWidthOffset, width);
        h.put(kHeightOffset, height);
        return h;
    }

    // True when `data` is a full header with the magic.
    static bool IsHeader(const char* data, int len)
    {
        return data && len >= kSize && std::memcmp(data, kMagic, kMagicLength) == 0 &&
               data[kMagicLength] == 0;
    }
    static int32_t ReadInt(const char* data, int offset)
    {
        int32_t v;
        std::memcpy(&v, data + offset, sizeof(v));  // little-endian host
        return v;
    }

    int32_t vcodecid() const { return ReadInt(reinterpret_cast<const char*>(bytes), kCodecOffset); }
    void put(int offset, int32_t value) { std::memcpy(bytes + offset, &value, sizeof(value)); }
    const char* data() const { return reinterpret_cast<const char*>(bytes); }
};
static_assert(sizeof(StreamHeader1) == 256, "StreamHeader1 is 256 bytes");
