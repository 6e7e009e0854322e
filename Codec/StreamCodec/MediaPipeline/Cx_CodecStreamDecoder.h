// The stream decoder class: a facade over StreamDecoder, which also lends its pictures.
#pragma once

#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_PictureLender.h"
#include "DadiveR3/Cx_Object.h"
#include "StreamDecoder.h"

class Cx_CodecStreamDecoder : public Ix_CodecStreamDecoder, public Ix_PictureLender
{
    X_CLASS_BEGIN(Cx_CodecStreamDecoder)
        X_INTERFACE(Ix_CodecStreamDecoder)
        X_INTERFACE(Ix_PictureLender)
    X_CLASS_END()

protected:
    Cx_CodecStreamDecoder() = default;
    ~Cx_CodecStreamDecoder() override = default;

public:
    int set_callback(ICodecSink* sink) override
    {
        decoder_.set_sink(sink);
        return 0;
    }
    int open_stream(int, int, int codec_id) override { return decoder_.open(codec_id); }
    int input_data(int frame_type, int, const char* data, int len, int64_t timestamp) override
    {
        return decoder_.decode(frame_type, data, len, timestamp);
    }
    int set_lent_picture_callback(ILentPictureSink* sink) override
    {
        decoder_.set_lent_sink(sink);
        return 0;
    }
    int close_stream() override
    {
        decoder_.close();
        return 0;
    }

private:
    StreamDecoder decoder_;
};
