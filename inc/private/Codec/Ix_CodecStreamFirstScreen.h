// MediaPipeline's first screen: decodes an H.264 stream until a key picture is kept and turns
// it into a JPEG image.
#pragma once

#include <cstdint>

#include "DadiveR3/Ix_Object.h"

class Ix_CodecStreamFirstScreen : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecStreamFirstScreen)

    virtual int open_stream(int reserved1, int reserved2, int buffer_size) = 0;
    // *got_key becomes 1 when a key picture was kept.
    virtual int input_data(int reserved, const char* data, int len, int64_t timestamp,
                           int* got_key) = 0;
    virtual int snap(const char* format, int quality, char* out, int out_size,
                     int* out_len) = 0;
    virtual int snap_scaled(const char* format, int quality, int width, int height, char* out,
                            int out_size, int* out_len) = 0;
    virtual int close_stream() = 0;
};
