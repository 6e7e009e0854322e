// The C entry point of MediaPipelineOpenCv.so: one function that hands out a table of C
// functions (no C++ type or exception crosses the library's edge).
#pragma once

#include <cstddef>

extern "C" {

// Receives the encoded bytes once; `ctx` is the caller's.
typedef void (*OpenCvBytesSink)(void* ctx, const unsigned char* data, size_t len);

// A text overlay made by the library (a TextOverlay of its own build).
typedef struct OpenCvTextOverlay OpenCvTextOverlay;

struct OpenCvPictureTools
{
    // LUMENDECK_OPENCV_ABI_VERSION of the library's build: a caller uses only a table of its own.
    int abi_version;
    // EncodeI420Jpeg; the bytes go to `sink`. 0, or -1 when OpenCV could not encode it.
    int (*encode_i420_jpeg)(const unsigned char* i420, int width, int height, int out_width, int out_height,
                            int quality, OpenCvBytesSink sink, void* ctx);
    // A TextOverlay of the font, or null when the font does not open.
    OpenCvTextOverlay* (*open_text_overlay)(const char* font_path);
    void (*close_text_overlay)(OpenCvTextOverlay* overlay);
    void (*set_text_size)(OpenCvTextOverlay* overlay, double pixels, double space_ratio, double separator_ratio);
    // TextOverlay::draw with the text as `len` bytes; 0, or -1 when OpenCV failed.
    int (*draw_text_i420)(OpenCvTextOverlay* overlay, unsigned char* const planes[3], const int strides[3], int width,
                          int height, const char* text, size_t len, int x, int y, const int colour[3]);
};

typedef const struct OpenCvPictureTools* (*OpenCvPictureToolsFn)(void);
}

#define LUMENDECK_OPENCV_TOOLS_SYMBOL "lumendeck_opencv_tools"
#define LUMENDECK_OPENCV_LIBRARY "MediaPipelineOpenCv.so"
#define LUMENDECK_OPENCV_ABI_VERSION 1
