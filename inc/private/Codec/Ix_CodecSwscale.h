// MediaPipeline's scaler: converts one picture at a time between pixel codes and sizes, from a
// caller's buffer into a caller's buffer.
#pragma once

#include <cstdint>

#include "DadiveR3/Ix_Object.h"

// The system's pixel codes (buffer layouts of the caller's pictures).
enum SwscalePixelCode
{
    PIXEL_CODE_I420 = 1,      // planar Y, U, V 4:2:0
    PIXEL_CODE_YV12 = 2,      // planar Y, V, U 4:2:0
    PIXEL_CODE_RGB24 = 3,
    PIXEL_CODE_BGR24 = 4,
    PIXEL_CODE_RGB555 = 5,    // RGB555LE, 2 bytes a pixel
    PIXEL_CODE_BGR555 = 6,    // BGR555LE, 2 bytes a pixel
    PIXEL_CODE_BGRA_LEGACY = 7,  // BGRA as well, 4 bytes a pixel
    PIXEL_CODE_BGRA = 8,      // blue, green, red, alpha
    PIXEL_CODE_YUVJ422P = 9,  // planar 4:2:2, full-range luma
    PIXEL_CODE_YUVJ420P = 10, // planar 4:2:0, full-range luma
    PIXEL_CODE_YUYV422 = 11,  // packed 4:2:2
    PIXEL_CODE_UYVY422 = 12,  // packed 4:2:2
};

class Ix_CodecSwscale : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecSwscale)

    // Prepares the conversion; 0, or -1 for an unknown code, a bad size or a conversion that
    // cannot be set up. Pictures and context are kept while nothing changes.
    virtual int set_format(int src_code, int src_width, int src_height, int dst_code,
                           int dst_width, int dst_height, int flip) = 0;
    // Converts one picture; 0 with *dst_len set (dst may be null to learn the size), or -1
    // before a successful set_format.
    virtual int scale(const char* src, int reserved, char* dst, int* dst_len) = 0;
    // The same for a source picture given as planes where they lie (in the order the source
    // code's buffer holds them: Y, U, V for I420; one plane for packed codes), each row
    // `strides[i]` bytes from the next; -1 also without a plane.
    virtual int scale_planes(const uint8_t* const planes[3], const int strides[3], char* dst, int* dst_len) = 0;
};
