#include "CvxText.h"

#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Utils/TextUtils.h"

CvxText::CvxText(const std::string& font_path)
{
    if (FT_Init_FreeType(&library_) != 0)
    {
        library_ = nullptr;
        return;
    }
    if (FT_New_Face(library_, font_path.c_str(), 0, &face_) != 0)
    {
        face_ = nullptr;
        return;
    }
    FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
    FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(size_[0]), 0);
}

CvxText::~CvxText()
{
    if (face_)
        FT_Done_Face(face_);
    if (library_)
        FT_Done_FreeType(library_);
}

void CvxText::set_font(const int* type, const double* size, const bool* underline, const float* opacity)
{
    if (type)
        type_ = *type;
    if (size)
    {
        for (int i = 0; i < 4; ++i)
            size_[i] = std::fabs(size[i]);
        if (face_)
            FT_Set_Pixel_Sizes(face_, static_cast<FT_UInt>(size_[0]), 0);
        glyphs_.clear();
    }
    if (underline)
        underline_ = *underline;
    if (opacity)
        opacity_ = *opacity;
}

const std::wstring& CvxText::characters(const std::string& text)
{
    if (text != last_text_)
    {
        last_text_ = text;
        last_characters_ = ToWide(text);
    }
    return last_characters_;
}

const CvxText::Glyph& CvxText::glyph(wchar_t c)
{
    auto found = glyphs_.find(c);
    if (found != glyphs_.end())
        return found->second;
    Glyph& g = glyphs_[c];
    if (!face_)
        return g;
    const FT_UInt index = FT_Get_Char_Index(face_, static_cast<FT_ULong>(c));
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0 ||
        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_MONO) != 0)
        return g;
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    g.rows = static_cast<int>(bitmap.rows);
    g.width = static_cast<int>(bitmap.width);
    g.pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    g.bits.resize(static_cast<size_t>(g.rows) * static_cast<size_t>(g.pitch));
    for (int i = 0; i < g.rows; ++i)
    {
        const unsigned char* row = bitmap.pitch < 0 ? bitmap.buffer + static_cast<ptrdiff_t>(g.rows - 1 - i) * g.pitch
                                                    : bitmap.buffer + static_cast<ptrdiff_t>(i) * g.pitch;
        std::copy(row, row + g.pitch, g.bits.begin() + static_cast<ptrdiff_t>(i) * g.pitch);
    }
    return g;
}

int CvxText::advance(const Glyph& g) const
{
    const double size = size_[0];
    const double separator = size_[2] * size;
    if (g.width > 0 && g.rows > 0)
        return static_cast<int>(g.width + separator);
    return static_cast<int>(size_[1] * size + separator);
}

int CvxText::put_text(cv::Mat& image, const std::string& text, cv::Point pos, const cv::Scalar& colour)
{
    if (!face_ || image.empty() || image.type() != CV_8UC3)
        return 0;
    const cv::Vec3b paint(cv::saturate_cast<uchar>(colour[0]), cv::saturate_cast<uchar>(colour[1]),
                          cv::saturate_cast<uchar>(colour[2]));
    const std::wstring& chars = characters(text);
    int x = pos.x;
    int drawn = 0;
    for (wchar_t c : chars)
    {
        const Glyph& g = glyph(c);
        for (int i = 0; i < g.rows; ++i)
        {
            const int row = pos.y + i - g.rows + 2;
            if (row < 0 || row >= image.rows)
                continue;
            const unsigned char* bits = g.bits.data() + static_cast<size_t>(i) * g.pitch;
            cv::Vec3b* pixels = image.ptr<cv::Vec3b>(row);
            for (int j = 0; j < g.width; ++j)
            {
                // A pixel is painted when its bit or its right neighbour's bit (within the
                // byte) is set: strokes come out one pixel bolder.
                if ((bits[j / 8] & (0xC0 >> (j % 8))) == 0)
                    continue;
                const int column = x + j;
                if (column >= 0 && column < image.cols)
                    pixels[column] = paint;
            }
        }
        x += advance(g);
        ++drawn;
    }
    return drawn;
}

cv::Rect CvxText::extent(const std::string& text, cv::Point pos)
{
    if (!face_)
        return cv::Rect();
    int x = pos.x;
    int top = pos.y + 2;
    int right = pos.x;
    for (wchar_t c : characters(text))
    {
        const Glyph& g = glyph(c);
        if (g.rows > 0)
            top = std::min(top, pos.y - g.rows + 2);
        right = std::max(right, x + g.width);
        x += advance(g);
    }
    return cv::Rect(pos.x, top, right - pos.x, pos.y + 2 - top);
}
