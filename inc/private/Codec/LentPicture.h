// A decoded I420 picture held by reference, the one form in which pictures reach the sinks that
// keep them. It says what it is: the Y, U and V planes where its maker left them (rows `stride`
// bytes apart, which may be more than a row is wide: a decoder's frames are padded), its size
// and its PictureInfo. What the planes point at stays as it is, and nobody writes it, for as
// long as anyone holds the picture; the last holder gives it back to its maker (a decoder's
// frame goes back to the decoder's frame pool).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Utils/CodecSink.h"

// Copies the top-left w x h of an I420 picture's planes into `out` in the layout of
// decframe_callback's planes: w bytes of h luma rows, then w/2 bytes of h/2 rows of U at
// out + w*h, then of V at U + w*h/4, whatever the strides.
inline void PackI420Planes(const uint8_t* const planes[3], const int strides[3], int w, int h, uint8_t* out)
{
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    uint8_t* const to[3] = {out, out + luma, out + luma + luma / 4};
    for (int i = 0; i < 3; ++i)
    {
        const int row_bytes = i == 0 ? w : w / 2;
        const int rows = i == 0 ? h : h / 2;
        if (strides[i] == row_bytes)
        {
            std::memcpy(to[i], planes[i], static_cast<size_t>(row_bytes) * static_cast<size_t>(rows));
            continue;
        }
        for (int row = 0; row < rows; ++row)
            std::memcpy(to[i] + static_cast<size_t>(row) * row_bytes,
                        planes[i] + static_cast<ptrdiff_t>(row) * strides[i], static_cast<size_t>(row_bytes));
    }
}

class LentPicture
{
public:
    LentPicture() = default;
    // The picture `planes`, `strides` and `info` (whose width and height are the picture's)
    // describe, in memory that `holder` keeps alive.
    LentPicture(const uint8_t* const planes[3], const int strides[3], const PictureInfo& info,
                std::shared_ptr<const void> holder)
        : info_(info), holder_(std::move(holder))
    {
        for (int i = 0; i < 3; ++i)
        {
            planes_[i] = planes[i];
            strides_[i] = strides[i];
        }
    }

    // A picture in one packed buffer (Y, then U at Y + w*h, then V at U + w*h/4); empty when the
    // buffer is missing or smaller than w*h*3/2.
    static LentPicture OfPacked(std::shared_ptr<const std::vector<uint8_t>> buffer, const PictureInfo& info)
    {
        const int w = info.width;
        const int h = info.height;
        if (!buffer || w <= 0 || h <= 0 || buffer->size() < static_cast<uint64_t>(w) * h * 3 / 2)
            return LentPicture();
        const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
        const uint8_t* y = buffer->data();
        const uint8_t* const planes[3] = {y, y + luma, y + luma + luma / 4};
        const int strides[3] = {w, w / 2, w / 2};
        return LentPicture(planes, strides, info, std::move(buffer));
    }

    explicit operator bool() const { return static_cast<bool>(holder_); }
    int width() const { return info_.width; }
    int height() const { return info_.height; }
    const PictureInfo& info() const { return info_; }
    const uint8_t* plane(int i) const { return planes_[i]; }
    int stride(int i) const { return strides_[i]; }
    const uint8_t* const* planes() const { return planes_; }
    const int* strides() const { return strides_; }

    // w*h*3/2: the bytes of the picture packed.
    uint64_t packed_bytes() const { return static_cast<uint64_t>(width()) * height() * 3 / 2; }
    // The bytes plane i has packed: w*h for Y, w*h/4 for U and V.
    size_t packed_plane_bytes(int i) const
    {
        const size_t luma = static_cast<size_t>(width()) * static_cast<size_t>(height());
        return i == 0 ? luma : luma / 4;
    }
    // Whether each plane lies in one run of bytes as the packed layout has it (rows back to
    // back, even sides): plane i is then packed_plane_bytes(i) bytes from plane(i).
    bool planes_packed() const
    {
        const int w = width();
        return w % 2 == 0 && height() % 2 == 0 && strides_[0] == w && strides_[1] == w / 2 && strides_[2] == w / 2;
    }
    // Copies the picture packed into `out` (packed_bytes() bytes).
    void pack_into(uint8_t* out) const { PackI420Planes(planes_, strides_, width(), height(), out); }

    // How many hold what the picture points at, this one included; 0 for an empty picture.
    long holders() const { return holder_.use_count(); }

private:
    const uint8_t* planes_[3] = {nullptr, nullptr, nullptr};
    int strides_[3] = {0, 0, 0};
    PictureInfo info_{};
    std::shared_ptr<const void> holder_;
};
