// EncodeJpeg for MediaPipeline.so: MediaPipelineJpeg.so, beside it, is loaded on first use.
#include <mutex>
#include <string>

#include <ace/Log_Msg.h>
#include <opencv2/core.hpp>

#include "JpegEncoding.h"
#include "JpegLibraryAbi.h"
#include "Utils/Platform.h"

namespace {

JpegEncodeFn LoadEncoder()
{
    static JpegEncodeFn encode = nullptr;
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        const std::string self = os::ModuleFileName(os::ModuleOfAddress(reinterpret_cast<const void*>(&LoadEncoder)));
        const std::string path = self.substr(0, self.find_last_of('/') + 1) + LUMENDECK_JPEG_LIBRARY;
        std::string error;
        HMODULE module = os::LoadLibrary(path, &error);
        if (!module)
        {
            ACE_ERROR((LM_ERROR, "%D jpeg: cannot load %s: %s\n", path.c_str(), error.c_str()));
            return;
        }
        encode = reinterpret_cast<JpegEncodeFn>(os::GetProcAddress(module, LUMENDECK_JPEG_ENCODE_SYMBOL));
        if (!encode)
            ACE_ERROR((LM_ERROR, "%D jpeg: %s has no %s\n", path.c_str(), LUMENDECK_JPEG_ENCODE_SYMBOL));
    });
    return encode;
}

void CopyInto(void* ctx, const unsigned char* data, size_t len)
{
    static_cast<std::vector<unsigned char>*>(ctx)->assign(data, data + len);
}

}  // namespace

bool EncodeJpeg(const cv::Mat& bgr, int quality, std::vector<unsigned char>* out)
{
    if (bgr.empty() || bgr.type() != CV_8UC3)
    {
        ACE_ERROR((LM_ERROR, "%D jpeg: not an 8-bit BGR picture\n"));
        return false;
    }
    JpegEncodeFn encode = LoadEncoder();
    return encode && encode(bgr.data, bgr.cols, bgr.rows, bgr.step[0], quality, &CopyInto, out) == 0;
}
