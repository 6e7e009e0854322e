// MediaPipelineOpenCv.so: the picture work of OpenCvPictures.h behind one C entry point that
// hands out a table of C functions. Nothing thrown leaves the library.
#include <exception>
#include <new>

#include <ace/Log_Msg.h>

#include "OpenCvLibraryAbi.h"
#include "OpenCvPictures.h"

namespace {

TextOverlay* OverlayOf(OpenCvTextOverlay* overlay)
{
    return reinterpret_cast<TextOverlay*>(overlay);
}

int EncodeI420JpegC(const unsigned char* i420, int width, int height, int out_width, int out_height, int quality,
                    OpenCvBytesSink sink, void* ctx)
{
    if (!sink)
        return -1;
    try
    {
        std::vector<unsigned char> out;
        if (!EncodeI420Jpeg(i420, width, height, out_width, out_height, quality, &out))
            return -1;
        sink(ctx, out.data(), out.size());
        return 0;
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D jpeg: %s\n", e.what()));
    }
    return -1;
}

OpenCvTextOverlay* OpenTextOverlayC(const char* font_path)
{
    if (!font_path)
        return nullptr;
    try
    {
        TextOverlay* overlay = new TextOverlay(font_path);
        if (overlay->ok())
            return reinterpret_cast<OpenCvTextOverlay*>(overlay);
        delete overlay;
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D text overlay: %s\n", e.what()));
    }
    return nullptr;
}

void CloseTextOverlayC(OpenCvTextOverlay* overlay)
{
    delete OverlayOf(overlay);
}

void SetTextSizeC(OpenCvTextOverlay* overlay, double pixels, double space_ratio, double separator_ratio)
{
    if (overlay)
        OverlayOf(overlay)->set_size(pixels, space_ratio, separator_ratio);
}

int DrawTextI420C(OpenCvTextOverlay* overlay, unsigned char* const planes[3], const int strides[3], int width,
                  int height, const char* text, size_t len, int x, int y, const int colour[3])
{
    if (!overlay || !planes || !strides || !colour || (!text && len > 0))
        return -1;
    try
    {
        return OverlayOf(overlay)->draw(planes, strides, width, height, std::string(text ? text : "", len), x, y,
                                        colour)
                   ? 0
                   : -1;
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D text overlay: %s\n", e.what()));
    }
    return -1;
}

const OpenCvPictureTools kTools = {
    LUMENDECK_OPENCV_ABI_VERSION,  // abi_version
    &EncodeI420JpegC,              // encode_i420_jpeg
    &OpenTextOverlayC,             // open_text_overlay
    &CloseTextOverlayC,            // close_text_overlay
    &SetTextSizeC,                 // set_text_size
    &DrawTextI420C,                // draw_text_i420
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OpenCvPictureTools* lumendeck_opencv_tools()
{
    return &kTools;
}
