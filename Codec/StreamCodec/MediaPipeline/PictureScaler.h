// Converts pictures between pixel codes and sizes with libswscale (bicubic). Pictures and the
// conversion context are kept until a side's code or size changes.
#pragma once

#include <cstdint>

#include "PixelCodes.h"

struct SwsContext;

class PictureScaler
{
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    int set_format(int src_code, int src_width, int src_height, int dst_code, int dst_width,
                   int dst_height, int flip);
    int scale(const char* src, char* dst, int* dst_len);
    // The source as planes where they lie, in the order the source code's buffer holds them.
    int scale_planes(const uint8_t* const planes[3], const int strides[3], char* dst, int* dst_len);

private:
    // An FFmpeg picture with its own buffer.
    struct Picture
    {
        uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
        int linesize[4] = {0, 0, 0, 0};
        bool valid() const { return data[0] != nullptr; }
        void free();
        bool alloc(const PixelCodeLayout& layout, int width, int height);
    };

    struct Side
    {
        int code = 0;
        int width = 0;
        int height = 0;
        PixelCodeLayout layout{};
        Picture picture;
        bool same_as(int c, int w, int h) const { return code == c && width == w && height == h; }
    };

    // Plane pointers and strides of the source for libswscale, from the caller's planes (in the
    // order of the source code's layout): straight from where they lie when they suit it, else
    // of the source picture after copying the caller's rows into it.
    void source_planes(const uint8_t* const caller[3], const int caller_strides[3], const uint8_t* data[4],
                       int linesize[4]);
    // Scales the caller's planes into dst (the destination layout's buffer).
    void scale_into(const uint8_t* const caller[3], const int caller_strides[3], char* dst);
    static void flip_planes(const Side& side, uint8_t* data[4], int linesize[4]);
    void drop_context();

    Side src_;
    Side dst_;
    bool flip_ = false;
    bool configured_ = false;
    bool ready_ = false;  // the last set_format succeeded
    SwsContext* context_ = nullptr;
};
