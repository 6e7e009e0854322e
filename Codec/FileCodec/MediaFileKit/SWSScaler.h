// One picture conversion (pixel format and size) with FFmpeg's software scaler, into a
// caller's buffer without row padding.
#pragma once

#include <memory>

#include "MediaFileKitApi.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

class MEDIAFILEKIT_API SWSScaler
{
public:
    // Pixel formats in the older FFmpeg numbering (Utils/WireCodec.h): 0 YUV420P, 30 BGRA ...
    // With `share_output` set, a packed conversion also points the picture's first plane at
    // the converted pixels.
    SWSScaler(int src_fmt, int src_w, int src_h, int dst_fmt, int dst_w, int dst_h, int share_output);
    // The same with this build's own pixel formats (for pictures straight from a decoder).
    static std::unique_ptr<SWSScaler> ForFormats(AVPixelFormat src_fmt, int src_w, int src_h, AVPixelFormat dst_fmt,
                                                 int dst_w, int dst_h, int share_output);
    virtual ~SWSScaler();
    SWSScaler(const SWSScaler&) = delete;
    SWSScaler& operator=(const SWSScaler&) = delete;

    int src_width() const { return src_w_; }
    int src_height() const { return src_h_; }
    int src_type() const;  // older number of the source format, -1 when it has none
    AVPixelFormat src_format() const { return src_fmt_; }

    // Writes `picture`, converted, to `dst` (only the byte count when dst is null) and sets
    // out_len; 0, or -1 for a target format it cannot write or a conversion it cannot make.
    int convert(AVFrame* picture, char* dst, int& out_len);

private:
    SWSScaler(AVPixelFormat src_fmt, int src_w, int src_h, AVPixelFormat dst_fmt, int dst_w, int dst_h,
              int share_output, bool);
    void init();

    AVPixelFormat src_fmt_;
    int src_w_, src_h_;
    AVPixelFormat dst_fmt_;
    int dst_w_, dst_h_;
    int share_output_;
    bool same_ = false;
    AVFrame* target_ = nullptr;
    SwsContext* sws_ = nullptr;
};
