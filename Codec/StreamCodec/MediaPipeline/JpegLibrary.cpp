// MediaPipelineJpeg.so: OpenCV's JPEG encoder behind one C entry point.
#include <opencv2/core.hpp>

#include "JpegEncoding.h"
#include "JpegLibraryAbi.h"

extern "C" __attribute__((visibility("default"))) int lumendeck_jpeg_encode(const unsigned char* bgr, int width,
                                                                           int height, size_t step, int quality,
                                                                           JpegSink sink, void* ctx)
{
    if (!bgr || width <= 0 || height <= 0 || !sink)
        return -1;
    const cv::Mat picture(height, width, CV_8UC3, const_cast<unsigned char*>(bgr), step);
    std::vector<unsigned char> out;
    if (!EncodeJpeg(picture, quality, &out))
        return -1;
    sink(ctx, out.data(), out.size());
    return 0;
}
