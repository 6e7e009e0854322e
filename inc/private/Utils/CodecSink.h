// The frame-delivery callback every consumer implements, and the records passed with it.
#pragma once

#include <cstdint>

#pragma pack(push, 4)
struct FrameInfo
{
    int32_t width;
    int32_t height;
    int16_t frame_type;   // 1 key, 2 other, 10 audio input, 11 keep-alive without data
    int16_t reserved16;   // always 0
    int32_t frame_rate;   // below 1 means 25
    int64_t timestamp;    // milliseconds; 0 leaves restamping to the player
};
#pragma pack(pop)
static_assert(sizeof(FrameInfo) == 24, "FrameInfo layout is fixed");

enum FrameType : int16_t
{
    kFrameKey = 1,
    kFrameOther = 2,
    kFrameAudio = 10,
    kFrameNoData = 11,
};

// Frame rate as every consumer reads it.
inline int EffectiveFrameRate(int frame_rate) { return frame_rate < 1 ? 25 : frame_rate; }

struct PicturePlanes
{
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    uint8_t* reserved;  // always null
};

struct PictureInfo
{
    int32_t width;
    int32_t height;
    int16_t frame_type;
    int16_t reserved16;
    int32_t frame_rate;
    int32_t reserved;
};
static_assert(sizeof(PictureInfo) == 20, "PictureInfo layout is fixed");

// kind passed to realdata_callback
enum SinkKind
{
    kSinkKindPackaged = 0,  // packager output, audio input
    kSinkKindStream = 1,    // everything a stream source delivers
};

class ICodecSink
{
public:
    virtual ~ICodecSink() {}
    virtual int sink_reserved1() { return 1; }
    // One decoded picture; the planes are borrowed for the call.
    virtual int decframe_callback(PicturePlanes* planes, PictureInfo* info)
    {
        (void)planes;
        (void)info;
        return -1;
    }
    virtual int sink_reserved3(int, int, int, int, int) { return -1; }
    // One packet of stream data; the bytes are borrowed for the call.
    virtual int realdata_callback(int kind, const char* data, int len, FrameInfo* info)
    {
        (void)kind;
        (void)data;
        (void)len;
        (void)info;
        return -1;
    }
};
