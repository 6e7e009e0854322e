// Dahua's decode adapter: stubs. set_callback and set_stream_mode keep their value; every other
// operation does nothing and answers 0. No component of the system creates it.
#pragma once

#include "Codec/Ix_StreamDecodeAdpter.h"
#include "DadiveR3/Cx_Object.h"

class Cx_StreamDecodeApapter_Dev_DaHua : public Ix_StreamDecodeAdpter
{
    X_CLASS_BEGIN(Cx_StreamDecodeApapter_Dev_DaHua)
        X_INTERFACE(Ix_StreamDecodeAdpter)
    X_CLASS_END()

protected:
    Cx_StreamDecodeApapter_Dev_DaHua() = default;
    ~Cx_StreamDecodeApapter_Dev_DaHua() override = default;

public:
    int set_callback(int value) override
    {
        callback_value_ = value;
        return 0;
    }
    int set_stream_mode(int mode) override
    {
        stream_mode_ = mode;
        return 0;
    }
    int open_stream(const char*, int, int) override { return 0; }
    int play(void*) override { return 0; }
    int input_data(int, const char*, int, int, int) override { return 0; }
    int reset_buffer(int) override { return 0; }
    int reserved_text(std::string) override { return 0; }
    int reserved_call() override { return 0; }
    int fast() override { return 0; }
    int slow() override { return 0; }
    int stop() override { return 0; }
    int close_stream() override { return 0; }
    int get_last_error(int*, int) override { return 0; }

private:
    int callback_value_ = 0;
    int stream_mode_ = 0;
};
