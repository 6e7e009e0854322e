// EncodeJpeg straight over OpenCV's image codecs (MediaPipelineJpeg.so and the fuzzers).
#include <ace/Log_Msg.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "JpegEncoding.h"

bool EncodeJpeg(const cv::Mat& bgr, int quality, std::vector<unsigned char>* out)
{
    try
    {
        if (cv::imencode(".jpg", bgr, *out, {cv::IMWRITE_JPEG_QUALITY, quality}))
            return true;
        ACE_ERROR((LM_ERROR, "%D jpeg: OpenCV could not encode a %dx%d picture\n", bgr.cols, bgr.rows));
    }
    catch (const cv::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D jpeg: OpenCV failed: %s\n", e.what()));
    }
    return false;
}
