// MediaPipeline's publisher: pushes H.264 packets as FLV to a URL FFmpeg can open for writing
// (typically rtmp://).
#pragma once

#include <cstdint>
#include <string>

#include "DadiveR3/Ix_Object.h"

class Ix_CodecStreamPublisher : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecStreamPublisher)

    virtual int open_stream(std::string url, int reserved1, int reserved2) = 0;
    virtual int input_data(const char* data, int len, int frame_type, int64_t timestamp) = 0;
    virtual int close_stream() = 0;
};
