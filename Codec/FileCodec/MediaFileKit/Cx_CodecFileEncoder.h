// The plug-in classes of the two writers: thin wrappers that forward Ix_CodecFileEncoder to
// the kit's FileEncoder and FileEncoderZQ (the interface takes the frame type first).
#pragma once

#include <algorithm>

#include "Codec/Ix_CodecFileEncoder.h"
#include "DadiveR3/Cx_Object.h"
#include "FileEncoder.h"
#include "FileEncoderZQ.h"

template <class Kit>
class EncoderForwarder : public Ix_CodecFileEncoder
{
public:
    int open_file(std::string path, char* header, int header_len) override
    {
        return kit_.open_file(path, header, header_len);
    }
    int input_package(int frame_type, char* data, int len, int64_t ts) override
    {
        return kit_.input_package(data, len, frame_type, ts);
    }
    int input_yuv(char*, int, int, int, int64_t) override { return 0; }
    int refresh_rate(int fps) override { return kit_.refresh_rate(std::min(100, std::max(1, fps))); }
    int close_file() override { return kit_.close_file(); }

protected:
    ~EncoderForwarder() override { kit_.close_file(); }
    Kit kit_;
};

class Cx_CodecFileEncoder : public EncoderForwarder<FileEncoder>
{
    X_CLASS_BEGIN(Cx_CodecFileEncoder)
        X_INTERFACE(Ix_CodecFileEncoder)
    X_CLASS_END()
};

class Cx_CodecFileEncoderZQ : public EncoderForwarder<FileEncoderZQ>
{
    X_CLASS_BEGIN(Cx_CodecFileEncoderZQ)
        X_INTERFACE(Ix_CodecFileEncoder)
    X_CLASS_END()
};
