// The picture work of the first screen and the transcoder that needs OpenCV: JPEG encoding of
// an I420 picture, and a line of text drawn onto one (CvxText, FreeType). MediaPipeline.so
// reaches them through MediaPipelineOpenCv.so, loaded beside it on first use: OpenCV with its
// image codecs pulls in GDAL and about 140 shared objects (and core and imgproc alone tbb,
// BLAS, LAPACK and GL), which every child stream process would otherwise map and relocate at
// its start although no child makes a JPEG or draws text.
//
// Two builds of these declarations: OpenCvPicturesDirect.cpp over OpenCV (in the library and
// the fuzzers) and OpenCvPicturesLazy.cpp over the library's C table (in MediaPipeline.so).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Encodes a tight I420 picture (width x height, both even) as JPEG at `quality` into *out,
// bilinear-resized to out_width x out_height when both are given (> 0). False, logged, when
// OpenCV cannot convert or encode it or its library cannot be loaded.
bool EncodeI420Jpeg(const uint8_t* i420, int width, int height, int out_width, int out_height, int quality,
                    std::vector<unsigned char>* out);

// A line of text drawn onto I420 pictures: one-bit glyphs of a FreeType font painted in one
// colour. Only the text's rectangle goes through BGR; the rest of the picture is left as it is.
class TextOverlay
{
public:
    // Opens the font file (a .ttf, or the first face of a .ttc); see ok().
    explicit TextOverlay(const std::string& font_path);
    ~TextOverlay();
    TextOverlay(const TextOverlay&) = delete;
    TextOverlay& operator=(const TextOverlay&) = delete;

    // False when the font did not open or OpenCV's library could not be loaded (logged).
    bool ok() const { return impl_ != nullptr; }

    // The glyph size in pixels, the space and the separator ratio (taken as absolute values).
    void set_size(double pixels, double space_ratio, double separator_ratio);

    // Draws `text` (the system code page) with its baseline near row y from column x in
    // `colour` (blue, green, red) onto the I420 picture of width x height whose planes are
    // `strides` bytes a row apart. False, logged, when OpenCV failed.
    bool draw(uint8_t* const planes[3], const int strides[3], int width, int height, const std::string& text, int x,
              int y, const int colour[3]);

private:
    struct Impl;  // each build's own
    Impl* impl_ = nullptr;
};
