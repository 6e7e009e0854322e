// HikvisionSource's decoder class: MediaPipeline's decoder interface over PlayCtrl.
#pragma once

#include "Codec/Ix_CodecStreamDecoder.h"
#include "DadiveR3/Cx_Object.h"
#include "PlayCtrlStreamDecoder.h"

class Cx_CodecStreamDecoder : public Ix_CodecStreamDecoder
{
    X_CLASS_BEGIN(Cx_CodecStreamDecoder)
        X_INTERFACE(Ix_CodecStreamDecoder)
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
    int open_stream(int, int, int codec_id) override { return decoder_.open_stream(codec_id); }
    int input_data(int frame_type, int, const char* data, int len, int64_t) override
    {
        return decoder_.input_data(frame_type, data, len);
    }
    int close_stream() override { return decoder_.close_stream(); }

private:
    PlayCtrlStreamDecoder decoder_;
};
