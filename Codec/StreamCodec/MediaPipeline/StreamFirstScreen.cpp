#include "StreamFirstScreen.h"

#include <cstring>
#include <mutex>

#include <ace/Log_Msg.h>

#include "OpenCvPictures.h"
#include "PackedI420.h"

extern "C" {
#include <libavutil/frame.h>
}

int StreamFirstScreen::open()
{
    if (decoder_.open_for_picture_tools() != 0)
        return -1;
    // OpenCV's library is loaded, and sets up its conversion and JPEG code, on first use;
    // doing that here keeps it out of the time between the key frame and its JPEG.
    static std::once_flag warmed;
    std::call_once(warmed, [] {
        const std::vector<uint8_t> grey(128 * 64 * 3 / 2, 128);
        std::vector<unsigned char> jpeg;
        EncodeI420Jpeg(grey.data(), 128, 64, 64, 48, 90, &jpeg);
    });
    return 0;
}

int StreamFirstScreen::input_data(const char* data, int len, int64_t timestamp, int* got_key)
{
    return decoder_.decode(data, len, timestamp, [&](const AVFrame* frame) {
        if (frame->key_frame && frame->width >= 2 && frame->height >= 2)
        {
            keep(frame);
            if (got_key)
                *got_key = 1;
        }
        return true;
    });
}

void StreamFirstScreen::keep(const AVFrame* frame)
{
    // I420 needs even sizes; an odd last row or column is left out.
    const int w = frame->width & ~1;
    const int h = frame->height & ~1;
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    kept_.resize(luma * 3 / 2);
    width_ = w;
    height_ = h;
    if (IsPlanar420(frame->format))
    {
        PackI420(*frame, w, h, kept_.data());
        return;
    }
    // Other layouts (4:2:2, 4:4:4, high bit depth) are converted rather than kept unfilled.
    uint8_t* const planes[3] = {kept_.data(), kept_.data() + luma, kept_.data() + luma + luma / 4};
    const int strides[3] = {w, w / 2, w / 2};
    if (!converter_.convert(*frame, w, h, planes, strides))
    {
        ACE_ERROR((LM_ERROR, "%D StreamFirstScreen: cannot convert the key picture\n"));
        width_ = height_ = 0;
        kept_.clear();
    }
}

int StreamFirstScreen::snap(int quality, int width, int height, char* out, int out_size, int* out_len)
{
    if (width_ <= 0 || height_ <= 0 || kept_.empty())
        return -1;
    std::vector<unsigned char> jpeg;
    if (!EncodeI420Jpeg(kept_.data(), width_, height_, width, height, quality, &jpeg))
        return -1;
    if (!out || jpeg.size() > static_cast<size_t>(out_size < 0 ? 0 : out_size))
    {
        ACE_ERROR((LM_ERROR, "%D StreamFirstScreen: the JPEG of %d bytes does not fit %d bytes\n",
                   static_cast<int>(jpeg.size()), out_size));
        return -1;
    }
    std::memcpy(out, jpeg.data(), jpeg.size());
    if (out_len)
        *out_len = static_cast<int>(jpeg.size());
    return 0;
}
