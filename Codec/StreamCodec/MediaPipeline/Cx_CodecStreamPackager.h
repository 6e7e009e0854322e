// The packager class: a facade over StreamPackager.
#pragma once

#include "Codec/Ix_CodecStreamPackager.h"
#include "DadiveR3/Cx_Object.h"
#include "StreamPackager.h"

class Cx_CodecStreamPackager : public Ix_CodecStreamPackager
{
    X_CLASS_BEGIN(Cx_CodecStreamPackager)
        X_INTERFACE(Ix_CodecStreamPackager)
    X_CLASS_END()

protected:
    Cx_CodecStreamPackager() = default;
    ~Cx_CodecStreamPackager() override = default;

public:
    void set_callback(ICodecSink* sink) override { packager_.set_sink(sink); }
    void set_parameter(std::string key, std::string value) override { packager_.set_parameter(key, value); }
    void set_codec(int which, int codec_id) override { packager_.set_codec(which, codec_id); }
    int open_stream2(std::string name, int width, int height, int fps, const char* extradata, int extradata_size,
                     char* out, int out_size, int* header_len) override
    {
        return packager_.open_stream2(name, width, height, fps, extradata, extradata_size, out, out_size,
                                      header_len);
    }
    int open_stream(std::string name, const char* extradata, int extradata_size) override
    {
        return packager_.open_stream(name, extradata, extradata_size);
    }
    int input_data(int frame_type, const char* data, int len, int64_t timestamp, char* out, int out_size,
                   int* out_len) override
    {
        return packager_.input_data(frame_type, data, len, timestamp, out, out_size, out_len);
    }
    int write_data(int frame_type, const char* data, int len, int64_t timestamp) override
    {
        return packager_.write_data(frame_type, data, len, timestamp);
    }
    int close_stream2(char* out, int out_size, int* out_len) override
    {
        return packager_.close_stream2(out, out_size, out_len);
    }
    int close_stream() override { return packager_.close_stream(); }

private:
    StreamPackager packager_;
};
