// The C entry point of MediaPipelineJpeg.so (no C++ types cross the library's edge).
#pragma once

#include <cstddef>

extern "C" {

// Receives the encoded bytes once; `ctx` is the caller's.
typedef void (*JpegSink)(void* ctx, const unsigned char* data, size_t len);

// Encodes a BGR picture of width x height with rows `step` bytes apart at `quality`; the
// bytes go to `sink`. 0, or -1 when OpenCV could not encode it.
typedef int (*JpegEncodeFn)(const unsigned char* bgr, int width, int height, size_t step, int quality,
                            JpegSink sink, void* ctx);

}

#define LUMENDECK_JPEG_ENCODE_SYMBOL "lumendeck_jpeg_encode"
#define LUMENDECK_JPEG_LIBRARY "MediaPipelineJpeg.so"
