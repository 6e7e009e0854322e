// Draws a line of text into an OpenCV BGR image with FreeType: one-bit glyphs from the font's
// Unicode map, set pixels painted in one colour. Rendered glyphs are kept, so drawing the same
// text on every picture renders each character once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

class CvxText
{
public:
    // Opens the font file (a .ttf, or the first face of a .ttc); see ok().
    explicit CvxText(const std::string& font_path);
    virtual ~CvxText();
    CvxText(const CvxText&) = delete;
    CvxText& operator=(const CvxText&) = delete;

    bool ok() const { return face_ != nullptr; }

    // Each parameter only when given. size: pixel size, space ratio, separator ratio and one
    // unused value, taken as absolute values; the face is resized to the pixel size.
    void set_font(const int* type, const double* size, const bool* underline, const float* opacity);

    // Draws `text` (the system code page) with its baseline near row pos.y, starting at column
    // pos.x; returns the number of characters drawn.
    int put_text(cv::Mat& image, const std::string& text, cv::Point pos, const cv::Scalar& colour);

    // The rectangle put_text would paint for the same text and position (may reach outside
    // the image).
    cv::Rect extent(const std::string& text, cv::Point pos);

private:
    struct Glyph
    {
        int rows = 0;
        int width = 0;
        int pitch = 0;
        std::vector<unsigned char> bits;  // one bit a pixel, rows of `pitch` bytes
    };

    const Glyph& glyph(wchar_t c);
    // Column advance after a glyph.
    int advance(const Glyph& g) const;
    const std::wstring& characters(const std::string& text);

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int type_ = 0;
    double size_[4] = {20.0, 0.5, 0.1, 0.0};
    bool underline_ = false;
    float opacity_ = 1.0f;
    std::map<wchar_t, Glyph> glyphs_;
    std::string last_text_;
    std::wstring last_characters_;
};
