// Hikvision's decode adapter: one PlayCtrl port, taken when the object is made and freed when
// it goes. Its pictures go nowhere (an empty decode callback).
#pragma once

#include "Codec/Ix_StreamDecodeAdpter.h"
#include "DadiveR3/Cx_Object.h"

class Cx_StreamDecodeApapter_Dev_Hikvision : public Ix_StreamDecodeAdpter
{
    X_CLASS_BEGIN(Cx_StreamDecodeApapter_Dev_Hikvision)
        X_INTERFACE(Ix_StreamDecodeAdpter)
    X_CLASS_END()

protected:
    Cx_StreamDecodeApapter_Dev_Hikvision();
    ~Cx_StreamDecodeApapter_Dev_Hikvision() override;

public:
    int set_callback(int value) override;
    int set_stream_mode(int mode) override;
    int open_stream(const char* header, int header_len, int buffer_size) override;
    int play(void* window) override;
    int input_data(int reserved1, const char* data, int len, int reserved2, int reserved3) override;
    int reset_buffer(int type) override;
    int reserved_text(std::string text) override;
    int reserved_call() override;
    int fast() override;
    int slow() override;
    int stop() override;
    int close_stream() override;
    int get_last_error(int* code, int reserved) override;

private:
    int port_ = -1;
    int callback_value_ = 0;
    int stream_mode_ = 0;
};
