// A writer of encoded frames into a file: a media container, or the stream file of our own.
// The slot order is shared by every module; new operations may only be appended.
#pragma once

#include <cstdint>
#include <string>

#include "DadiveR3/Ix_Object.h"

class Ix_CodecFileEncoder : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecFileEncoder)

    // `header` is what the writer starts from: a FrameInfo (24 bytes) for media containers,
    // the stream's StreamHeader1 for the stream file.
    virtual int open_file(std::string path, char* header, int header_len) = 0;
    // One encoded frame (Annex B for media containers); ts in milliseconds.
    virtual int input_package(int frame_type, char* data, int len, int64_t ts) = 0;
    virtual int input_yuv(char* data, int len, int width, int height, int64_t ts) = 0;
    virtual int refresh_rate(int fps) = 0;  // stored clamped to 1..100
    virtual int close_file() = 0;
};
