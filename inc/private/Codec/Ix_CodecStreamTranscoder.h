// MediaPipeline's transcoder: re-encodes an H.264 stream packet by packet (frame dropping,
// scaling, optional text overlay, low-latency H.264).
#pragma once

#include <cstdint>
#include <string>

#include "DadiveR3/Ix_Object.h"

struct TranscodeSettings
{
    int32_t width = 352;   // 0: the decoded width
    int32_t height = 576;  // 0: the decoded height
    int32_t fps = 25;
    int32_t bit_rate = 262144;
    int32_t min_rate = 131072;
    int32_t max_rate = 131072;
    int32_t rate_tolerance = 262144;
    int32_t reserved[6] = {1, 0, 0, 0, 2, 0};
    int32_t gop = 50;
    int32_t qmin = 3;
    int32_t qmax = 30;
    int32_t out_buffer_size = 786432;
    std::string preset = "ultrafast";
    std::string tune = "zerolatency";
    std::string profile = "baseline";
};

struct TranscodeConfig
{
    int32_t passthrough = 0;  // non-zero: packets are copied unchanged
    TranscodeSettings input;  // kept, not used
    TranscodeSettings output;
};

class Ix_CodecStreamTranscoder : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecStreamTranscoder)

    virtual int open_stream(int reserved1, int reserved2, const TranscodeConfig* config) = 0;
    // colour: blue, green, red and one unused component.
    virtual int set_overlay(int x, int y, std::string text, int reserved1, double font_scale,
                            int colour[4], int reserved2, int reserved3) = 0;
    // Writes at most one encoded packet into out.
    virtual int transcode(int frame_type, int reserved, const char* data, int len,
                          int64_t timestamp, int* out_frame_type, char* out, int out_size,
                          int* out_len) = 0;
    virtual int close_stream() = 0;
};
