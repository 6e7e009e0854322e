#include "PlayCtrlStreamDecoder.h"

#include <ace/Log_Msg.h>

#include "DeviceSource/PsMuxer.h"
#include "Utils/TimeEventEx.h"
#include "VendorSdk/HikPlayCtrl.h"

namespace {

const uint32_t kStreamBufferSize = 0x300000;  // 3 MiB
const size_t kCollectSize = 2 * 1024 * 1024;
const int kLoggedPictures = 4;

}  // namespace

PlayCtrlStreamDecoder::PlayCtrlStreamDecoder() : created_ms_(TimeEventEx::instance()->tick_count())
{
    collected_.reserve(kCollectSize);
}

PlayCtrlStreamDecoder::~PlayCtrlStreamDecoder()
{
    close_stream();
}

int PlayCtrlStreamDecoder::open_stream(int codec_id)
{
    close_stream();
    codec_id_ = codec_id;
    if (PlayM4_GetPort(&port_) != 1)
    {
        port_ = -1;
        return -1;
    }
    const auto header = psmux::MediaHeader(codec_id);
    PlayM4_SetStreamOpenMode(port_, kPlayM4StreamRealTime);
    PlayM4_SetDecCallBackMend(port_, &PlayCtrlStreamDecoder::decoded, this);
    if (PlayM4_OpenStream(port_, header.data(), static_cast<uint32_t>(header.size()), kStreamBufferSize) != 1)
    {
        // A port that did not open is given back, not kept until the destructor.
        last_error_ = PlayM4_GetLastError(port_);
        PlayM4_FreePort(port_);
        port_ = -1;
        return -1;
    }
    if (PlayM4_Play(port_, nullptr) != 1)
    {
        last_error_ = PlayM4_GetLastError(port_);
        PlayM4_CloseStream(port_);
        PlayM4_FreePort(port_);
        port_ = -1;
        return -1;
    }
    return 0;
}

int PlayCtrlStreamDecoder::input_data(int frame_type, const char* data, int len)
{
    if (frame_type == 0)
        return 0;
    if (port_ < 0 || !data || len <= 0)
        return -1;
    collected_.clear();
    const uint64_t t = TimeEventEx::instance()->tick_count() - created_ms_;
    psmux::AppendFrame(&collected_, reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(len),
                       frame_type == kFrameKey, codec_id_, t * 90);
    if (PlayM4_InputData(port_, collected_.data(), static_cast<uint32_t>(collected_.size())) != 1)
    {
        last_error_ = PlayM4_GetLastError(port_);
        return -1;
    }
    return 0;
}

int PlayCtrlStreamDecoder::close_stream()
{
    if (port_ < 0)
        return -1;
    PlayM4_CloseStream(port_);
    PlayM4_Stop(port_);
    PlayM4_FreePort(port_);
    port_ = -1;
    return 0;
}

void PlayCtrlStreamDecoder::decoded(int, const char* buffer, int size, PlayM4FrameInfo* info, void* user, int)
{
    if (user && info && buffer)
        static_cast<PlayCtrlStreamDecoder*>(user)->deliver(buffer, size, *info);
}

void PlayCtrlStreamDecoder::deliver(const char* buffer, int size, const PlayM4FrameInfo& info)
{
    if (info.type != static_cast<int>(kPlayM4PictureYV12) || !sink_)
        return;
    const int w = info.width, h = info.height;
    if (w <= 0 || h <= 0 || static_cast<int64_t>(size) < static_cast<int64_t>(w) * h * 3 / 2)
        return;
    uint8_t* y = reinterpret_cast<uint8_t*>(const_cast<char*>(buffer));
    // YV12 holds V before U; the pointers present the planes as I420.
    PicturePlanes planes = {y, y + w * h + w * h / 4, y + w * h, nullptr};
    PictureInfo picture = {w, h, kFrameKey, 0, info.frame_rate, 0};
    if (pictures_ < kLoggedPictures)
        ACE_DEBUG((LM_INFO, "%D decframe_callback(w:%d h:%d rate:%d)\n", w, h, info.frame_rate));
    ++pictures_;
    sink_->decframe_callback(&planes, &picture);
}
