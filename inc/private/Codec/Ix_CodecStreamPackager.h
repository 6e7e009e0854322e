// MediaPipeline's packager: wraps compressed video packets into a container (FLV, fragmented
// MP4, MPEG-PS, raw H.264; chosen by a file name) through write-only custom I/O, into the
// caller's buffer and/or to a sink (kind 0).
#pragma once

#include <cstdint>
#include <string>

#include "DadiveR3/Ix_Object.h"
#include "Utils/CodecSink.h"

class Ix_CodecStreamPackager : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecStreamPackager)

    virtual void set_callback(ICodecSink* sink) = 0;
    virtual void set_parameter(std::string key, std::string value) = 0;
    // which 0: video codec id, otherwise audio codec id (28 H.264, 174 H.265); takes effect
    // at the next open_stream2.
    virtual void set_codec(int which, int codec_id) = 0;
    virtual int open_stream2(std::string name, int width, int height, int fps,
                             const char* extradata, int extradata_size, char* out, int out_size,
                             int* header_len) = 0;
    virtual int open_stream(std::string name, const char* extradata, int extradata_size) = 0;
    virtual int input_data(int frame_type, const char* data, int len, int64_t timestamp,
                           char* out, int out_size, int* out_len) = 0;
    virtual int write_data(int frame_type, const char* data, int len, int64_t timestamp) = 0;
    virtual int close_stream2(char* out, int out_size, int* out_len) = 0;
    virtual int close_stream() = 0;
};
