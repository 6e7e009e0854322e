#include "Cx_StreamDecodeApapter_Dev_Hikvision.h"

#include "VendorSdk/HikPlayCtrl.h"

namespace {

int Answer(PlayM4Bool ok)
{
    return ok == 1 ? 0 : -1;
}

void IgnorePicture(int, const char*, int, PlayM4FrameInfo*, void*, int) {}

}  // namespace

Cx_StreamDecodeApapter_Dev_Hikvision::Cx_StreamDecodeApapter_Dev_Hikvision()
{
    if (PlayM4_GetPort(&port_) != 1)
        port_ = -1;
}

Cx_StreamDecodeApapter_Dev_Hikvision::~Cx_StreamDecodeApapter_Dev_Hikvision()
{
    if (port_ >= 0)
        PlayM4_FreePort(port_);
}

int Cx_StreamDecodeApapter_Dev_Hikvision::set_callback(int value)
{
    callback_value_ = value;
    return 0;
}

int Cx_StreamDecodeApapter_Dev_Hikvision::set_stream_mode(int mode)
{
    stream_mode_ = mode;
    if (mode == 0 || mode == 1)
        PlayM4_SetStreamOpenMode(port_, static_cast<uint32_t>(mode));
    return 0;
}

int Cx_StreamDecodeApapter_Dev_Hikvision::open_stream(const char* header, int header_len, int buffer_size)
{
    if (!header || header_len <= 0 || buffer_size <= 0)
        return -1;
    return Answer(PlayM4_OpenStream(port_, reinterpret_cast<const uint8_t*>(header), static_cast<uint32_t>(header_len),
                                    static_cast<uint32_t>(buffer_size)));
}

int Cx_StreamDecodeApapter_Dev_Hikvision::play(void*)
{
    PlayM4_SetDecCallBackMend(port_, &IgnorePicture, this);
    return Answer(PlayM4_Play(port_, nullptr));
}

int Cx_StreamDecodeApapter_Dev_Hikvision::input_data(int, const char* data, int len, int, int)
{
    if (!data || len <= 0)
        return -1;
    return Answer(PlayM4_InputData(port_, reinterpret_cast<const uint8_t*>(data), static_cast<uint32_t>(len)));
}

int Cx_StreamDecodeApapter_Dev_Hikvision::reset_buffer(int type)
{
    return Answer(PlayM4_ResetBuffer(port_, static_cast<uint32_t>(type)));
}

int Cx_StreamDecodeApapter_Dev_Hikvision::reserved_text(std::string) { return 0; }
int Cx_StreamDecodeApapter_Dev_Hikvision::reserved_call() { return 0; }
int Cx_StreamDecodeApapter_Dev_Hikvision::fast() { return Answer(PlayM4_Fast(port_)); }
int Cx_StreamDecodeApapter_Dev_Hikvision::slow() { return Answer(PlayM4_Slow(port_)); }
int Cx_StreamDecodeApapter_Dev_Hikvision::stop() { return Answer(PlayM4_Stop(port_)); }
int Cx_StreamDecodeApapter_Dev_Hikvision::close_stream() { return Answer(PlayM4_CloseStreamEx(port_)); }

int Cx_StreamDecodeApapter_Dev_Hikvision::get_last_error(int* code, int)
{
    if (code)
        *code = static_cast<int>(PlayM4_GetLastError(port_));
    return 0;
}
