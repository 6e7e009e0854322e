// JPEG encoding of a BGR picture with OpenCV. MediaPipeline reaches OpenCV's image codecs
// through MediaPipelineJpeg.so, loaded on the first call: the codecs pull in GDAL and about
// 140 shared objects, which every child stream process would otherwise map and relocate at
// its start although no child encodes a picture.
#pragma once

#include <vector>

namespace cv {
class Mat;
}

// Encodes `bgr` (8-bit, three channels) at `quality` into *out. False, logged, when OpenCV
// cannot encode it or its library cannot be loaded.
bool EncodeJpeg(const cv::Mat& bgr, int quality, std::vector<unsigned char>* out);
