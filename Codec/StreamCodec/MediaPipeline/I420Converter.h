// Decoded pictures of any layout (4:2:2, 4:4:4, high bit depth) made planar 8-bit 4:2:0 with
// libswscale, bicubic as ffmpeg's own format conversion, at their own size or scaled. One
// conversion context, made on first need and made anew when a size or the layout changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

class I420Converter
{
public:
    I420Converter() = default;
    ~I420Converter();
    I420Converter(const I420Converter&) = delete;
    I420Converter& operator=(const I420Converter&) = delete;

    // Converts the top-left w x h of `frame` into the I420 planes given; false when libswscale
    // cannot convert from the frame's layout.
    bool convert(const AVFrame& frame, int w, int h, uint8_t* const planes[3], const int strides[3]);

    // `frame` converted into an I420 frame of the converter's own, of the same size, or null
    // when it cannot be converted (or no memory is left). The frame is valid until the next
    // call; a taker that keeps it takes a reference (av_frame_ref), and the converter writes
    // no frame anyone still holds.
    const AVFrame* convert(const AVFrame& frame);

    // Scales the whole of `frame` into `out`, an I420 frame whose buffers are allocated and
    // writable, to out's size; false when libswscale cannot convert from the frame's layout.
    bool scale(const AVFrame& frame, AVFrame* out);

private:
    // Converts src_w x src_h of `frame` into dst_w x dst_h I420 planes.
    bool run(const AVFrame& frame, int src_w, int src_h, int dst_w, int dst_h, uint8_t* const planes[],
             const int strides[]);
    // A w x h I420 frame that nobody else holds; null without memory.
    AVFrame* take_frame(int w, int h);

    SwsContext* context_ = nullptr;
    std::vector<AVFrame*> frames_;
    size_t next_ = 0;  // the pool's slot that gets new buffers when every frame is held
};
