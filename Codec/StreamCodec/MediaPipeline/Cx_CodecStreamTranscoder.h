// The transcoder class: a facade over StreamTranscoder.
#pragma once

#include "Codec/Ix_CodecStreamTranscoder.h"
#include "DadiveR3/Cx_Object.h"
#include "StreamTranscoder.h"

class Cx_CodecStreamTranscoder : public Ix_CodecStreamTranscoder
{
    X_CLASS_BEGIN(Cx_CodecStreamTranscoder)
        X_INTERFACE(Ix_CodecStreamTranscoder)
    X_CLASS_END()

protected:
    Cx_CodecStreamTranscoder() = default;
    ~Cx_CodecStreamTranscoder() override = default;

public:
    int open_stream(int, int, const TranscodeConfig* config) override { return transcoder_.open(config); }
    int set_overlay(int x, int y, std::string text, int, double font_scale, int colour[4], int, int) override
    {
        transcoder_.set_overlay(x, y, text, font_scale, colour);
        return 0;
    }
    int transcode(int frame_type, int, const char* data, int len, int64_t timestamp, int* out_frame_type, char* out,
                  int out_size, int* out_len) override
    {
        return transcoder_.transcode(frame_type, data, len, timestamp, out_frame_type, out, out_size, out_len);
    }
    int close_stream() override
    {
        transcoder_.close();
        return 0;
    }

private:
    StreamTranscoder transcoder_;
};
