// EncodeI420Jpeg and TextOverlay for MediaPipeline.so: MediaPipelineOpenCv.so, beside it, is
// loaded on first use and stays loaded.
#include <mutex>
#include <string>

#include <ace/Log_Msg.h>

#include "OpenCvLibraryAbi.h"
#include "OpenCvPictures.h"
#include "Utils/Platform.h"

namespace {

const OpenCvPictureTools* LoadTools()
{
    const std::string self = os::ModuleFileName(os::ModuleOfAddress(reinterpret_cast<const void*>(&LoadTools)));
    const std::string path = self.substr(0, self.find_last_of('/') + 1) + LUMENDECK_OPENCV_LIBRARY;
    std::string error;
    HMODULE module = os::LoadLibrary(path, &error);
    if (!module)
    {
        ACE_ERROR((LM_ERROR, "%D opencv: cannot load %s: %s\n", path.c_str(), error.c_str()));
        return nullptr;
    }
    auto entry = reinterpret_cast<OpenCvPictureToolsFn>(os::GetProcAddress(module, LUMENDECK_OPENCV_TOOLS_SYMBOL));
    const OpenCvPictureTools* tools = entry ? entry() : nullptr;
    if (!tools || tools->abi_version != LUMENDECK_OPENCV_ABI_VERSION)
    {
        ACE_ERROR((LM_ERROR, "%D opencv: %s has no %s of version %d\n", path.c_str(), LUMENDECK_OPENCV_TOOLS_SYMBOL,
                   LUMENDECK_OPENCV_ABI_VERSION));
        return nullptr;
    }
    return tools;
}

// The library's table, or null (the reason logged on the first call).
const OpenCvPictureTools* Tools()
{
    static const OpenCvPictureTools* tools = nullptr;
    static std::once_flag loaded;
    std::call_once(loaded, [] { tools = LoadTools(); });
    return tools;
}

void CopyInto(void* ctx, const unsigned char* data, size_t len)
{
    static_cast<std::vector<unsigned char>*>(ctx)->assign(data, data + len);
}

}  // namespace

bool EncodeI420Jpeg(const uint8_t* i420, int width, int height, int out_width, int out_height, int quality,
                    std::vector<unsigned char>* out)
{
    const OpenCvPictureTools* tools = Tools();
    if (!tools)
    {
        ACE_ERROR((LM_ERROR, "%D jpeg: no JPEG without %s\n", LUMENDECK_OPENCV_LIBRARY));
        return false;
    }
    return out && tools->encode_i420_jpeg(i420, width, height, out_width, out_height, quality, &CopyInto, out) == 0;
}

// The library's overlay.
struct TextOverlay::Impl
{
    OpenCvTextOverlay* overlay;
};

TextOverlay::TextOverlay(const std::string& font_path)
{
    const OpenCvPictureTools* tools = Tools();
    if (!tools)
    {
        ACE_ERROR((LM_ERROR, "%D text overlay: no text without %s\n", LUMENDECK_OPENCV_LIBRARY));
        return;
    }
    if (OpenCvTextOverlay* overlay = tools->open_text_overlay(font_path.c_str()))
        impl_ = new Impl{overlay};
}

TextOverlay::~TextOverlay()
{
    if (impl_)
        Tools()->close_text_overlay(impl_->overlay);
    delete impl_;
}

void TextOverlay::set_size(double pixels, double space_ratio, double separator_ratio)
{
    if (impl_)
        Tools()->set_text_size(impl_->overlay, pixels, space_ratio, separator_ratio);
}

bool TextOverlay::draw(uint8_t* const planes[3], const int strides[3], int width, int height, const std::string& text,
                       int x, int y, const int colour[3])
{
    return impl_ && Tools()->draw_text_i420(impl_->overlay, planes, strides, width, height, text.data(), text.size(), x,
                                            y, colour) == 0;
}
