// The publisher class: a facade over StreamPublisher.
#pragma once

#include "Codec/Ix_CodecStreamPublisher.h"
#include "DadiveR3/Cx_Object.h"
#include "StreamPublisher.h"

class Cx_CodecStreamPublisher : public Ix_CodecStreamPublisher
{
    X_CLASS_BEGIN(Cx_CodecStreamPublisher)
        X_INTERFACE(Ix_CodecStreamPublisher)
    X_CLASS_END()

protected:
    Cx_CodecStreamPublisher() = default;
    ~Cx_CodecStreamPublisher() override = default;

public:
    int open_stream(std::string url, int, int) override { return publisher_.open(url); }
    int input_data(const char* data, int len, int frame_type, int64_t timestamp) override
    {
        return publisher_.input_data(data, len, frame_type, timestamp);
    }
    int close_stream() override
    {
        publisher_.close();
        return 0;
    }

private:
    StreamPublisher publisher_;
};
