// MediaPipeline's stream decoder: compressed video packets (H.264, H.265, MPEG-4 Part 2) in,
// tightly packed I420 pictures out through the sink's decframe_callback, on the feeding thread.
#pragma once

#include <cstdint>

#include "DadiveR3/Ix_Object.h"
#include "Utils/CodecSink.h"

class Ix_CodecStreamDecoder : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecStreamDecoder)

    // Pictures decoded without a sink are dropped; 0.
    virtual int set_callback(ICodecSink* sink) = 0;
    // codec_id is the wire codec id of StreamHeader1 (173/174 H.265, 13 MPEG-4 Part 2, any
    // other value H.264); 0, or -1 when the decoder cannot be opened.
    virtual int open_stream(int reserved1, int reserved2, int codec_id) = 0;
    // One packet; 0 (also for frame_type 0, which carries no picture data), -1 when the
    // decoder is not open or the data cannot be decoded.
    virtual int input_data(int frame_type, int frame_rate, const char* data, int len,
                           int64_t timestamp) = 0;
    virtual int close_stream() = 0;
};
