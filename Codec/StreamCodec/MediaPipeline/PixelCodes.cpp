#include "PixelCodes.h"

namespace {

enum Kind { kPlanar420, kPlanar420VFirst, kPlanar422, kPacked };

struct CodeRow
{
    int code;
    AVPixelFormat format;
    Kind kind;
    int bytes_per_pixel;  // packed codes
};

const CodeRow kCodes[] = {
    {1, AV_PIX_FMT_YUV420P, kPlanar420, 0},
    {2, AV_PIX_FMT_YUV420P, kPlanar420VFirst, 0},
    {3, AV_PIX_FMT_RGB24, kPacked, 3},
    {4, AV_PIX_FMT_BGR24, kPacked, 3},
    {5, AV_PIX_FMT_RGB555LE, kPacked, 2},
    {6, AV_PIX_FMT_BGR555LE, kPacked, 2},
    {7, AV_PIX_FMT_BGRA, kPacked, 4},
    {8, AV_PIX_FMT_BGRA, kPacked, 4},
    {9, AV_PIX_FMT_YUVJ422P, kPlanar422, 0},
    {10, AV_PIX_FMT_YUVJ420P, kPlanar420, 0},
    {11, AV_PIX_FMT_YUYV422, kPacked, 2},
    {12, AV_PIX_FMT_UYVY422, kPacked, 2},
};

}  // namespace

bool DescribePixelCode(int code, int width, int height, PixelCodeLayout* layout)
{
    const CodeRow* row = nullptr;
    for (const CodeRow& r : kCodes)
        if (r.code == code)
            row = &r;
    if (!row || width <= 0 || height <= 0)
        return false;

    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    const size_t luma = w * h;
    PixelCodeLayout& l = *layout;
    l.code = code;
    l.format = row->format;
    l.packed = row->kind == kPacked;
    switch (row->kind)
    {
    case kPlanar420:
    case kPlanar420VFirst:
    {
        const bool v_first = row->kind == kPlanar420VFirst;
        l.plane_count = 3;
        l.planes[0] = {0, width, height, 0};
        l.planes[1] = {luma, width / 2, height / 2, v_first ? 2 : 1};
        l.planes[2] = {luma + luma / 4, width / 2, height / 2, v_first ? 1 : 2};
        l.bytes = luma * 3 / 2;
        l.exact_fit = width % 2 == 0 && height % 2 == 0;
        break;
    }
    case kPlanar422:
        l.plane_count = 3;
        l.planes[0] = {0, width, height, 0};
        l.planes[1] = {luma, width / 2, height, 1};
        l.planes[2] = {luma * 3 / 2, width / 2, height, 2};
        l.bytes = luma * 2;
        l.exact_fit = width % 2 == 0;
        break;
    case kPacked:
        l.plane_count = 1;
        l.planes[0] = {0, width * row->bytes_per_pixel, height, 0};
        l.bytes = luma * static_cast<size_t>(row->bytes_per_pixel);
        // Packed 4:2:2 carries two pixels in four bytes; an odd width does not fit its rows.
        l.exact_fit = row->bytes_per_pixel != 2 || row->format == AV_PIX_FMT_RGB555LE ||
                      row->format == AV_PIX_FMT_BGR555LE || width % 2 == 0;
        break;
    }
    return true;
}
