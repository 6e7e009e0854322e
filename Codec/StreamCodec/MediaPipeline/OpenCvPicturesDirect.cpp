// EncodeI420Jpeg and TextOverlay straight over OpenCV and CvxText (MediaPipelineOpenCv.so and
// the fuzzers).
#include <algorithm>
#include <cstring>
#include <exception>

#include <ace/Log_Msg.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "CvxText.h"
#include "OpenCvPictures.h"

bool EncodeI420Jpeg(const uint8_t* i420, int width, int height, int out_width, int out_height, int quality,
                    std::vector<unsigned char>* out)
{
    if (!i420 || !out || width < 2 || height < 2 || (width | height) & 1)
    {
        ACE_ERROR((LM_ERROR, "%D jpeg: not an I420 picture (%dx%d)\n", width, height));
        return false;
    }
    try
    {
        const cv::Mat yuv(height * 3 / 2, width, CV_8UC1, const_cast<uint8_t*>(i420));
        cv::Mat bgr;
        cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
        if (out_width > 0 && out_height > 0)
        {
            cv::Mat resized;
            cv::resize(bgr, resized, cv::Size(out_width, out_height), 0, 0, cv::INTER_LINEAR);
            bgr = resized;
        }
        if (cv::imencode(".jpg", bgr, *out, {cv::IMWRITE_JPEG_QUALITY, quality}))
            return true;
        ACE_ERROR((LM_ERROR, "%D jpeg: OpenCV could not encode a %dx%d picture\n", bgr.cols, bgr.rows));
    }
    catch (const cv::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D jpeg: OpenCV failed: %s\n", e.what()));
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D jpeg: %s\n", e.what()));
    }
    return false;
}

struct TextOverlay::Impl
{
    explicit Impl(const std::string& font_path) : text(font_path) {}

    CvxText text;
    cv::Mat region_i420;  // kept between pictures: the same text needs the same size
    cv::Mat region_bgr;
};

TextOverlay::TextOverlay(const std::string& font_path) : impl_(new Impl(font_path))
{
    if (!impl_->text.ok())
    {
        delete impl_;
        impl_ = nullptr;
    }
}

TextOverlay::~TextOverlay()
{
    delete impl_;
}

void TextOverlay::set_size(double pixels, double space_ratio, double separator_ratio)
{
    if (!impl_)
        return;
    const double size[4] = {pixels, space_ratio, separator_ratio, 0.0};
    impl_->text.set_font(nullptr, size, nullptr, nullptr);
}

bool TextOverlay::draw(uint8_t* const planes[3], const int strides[3], int width, int height, const std::string& text,
                       int x, int y, const int colour[3])
{
    if (!impl_)
        return false;
    const cv::Rect painted = impl_->text.extent(text, cv::Point(x, y)) & cv::Rect(0, 0, width, height);
    if (painted.empty())
        return true;
    // The rectangle widened to even edges, so that it holds whole chroma samples.
    const int x0 = painted.x & ~1;
    const int y0 = painted.y & ~1;
    const int x1 = std::min(width & ~1, (painted.x + painted.width + 1) & ~1);
    const int y1 = std::min(height & ~1, (painted.y + painted.height + 1) & ~1);
    const int w = x1 - x0;
    const int h = y1 - y0;
    if (w <= 0 || h <= 0)
        return true;
    try
    {
        cv::Mat& region_i420 = impl_->region_i420;
        region_i420.create(h * 3 / 2, w, CV_8UC1);
        uint8_t* const region[3] = {region_i420.data, region_i420.data + w * h,
                                    region_i420.data + w * h + (w / 2) * (h / 2)};
        const int widths[3] = {w, w / 2, w / 2};
        const int rows[3] = {h, h / 2, h / 2};
        const int left[3] = {x0, x0 / 2, x0 / 2};
        const int top[3] = {y0, y0 / 2, y0 / 2};
        for (int p = 0; p < 3; ++p)
            for (int r = 0; r < rows[p]; ++r)
                std::memcpy(region[p] + static_cast<size_t>(r) * widths[p],
                            planes[p] + static_cast<ptrdiff_t>(top[p] + r) * strides[p] + left[p],
                            static_cast<size_t>(widths[p]));
        cv::cvtColor(region_i420, impl_->region_bgr, cv::COLOR_YUV2BGR_I420);
        impl_->text.put_text(impl_->region_bgr, text, cv::Point(x - x0, y - y0),
                             cv::Scalar(colour[0], colour[1], colour[2]));
        cv::cvtColor(impl_->region_bgr, region_i420, cv::COLOR_BGR2YUV_I420);
        for (int p = 0; p < 3; ++p)
            for (int r = 0; r < rows[p]; ++r)
                std::memcpy(planes[p] + static_cast<ptrdiff_t>(top[p] + r) * strides[p] + left[p],
                            region[p] + static_cast<size_t>(r) * widths[p], static_cast<size_t>(widths[p]));
        return true;
    }
    catch (const cv::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D text overlay: OpenCV failed: %s\n", e.what()));
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D text overlay: %s\n", e.what()));
    }
    return false;
}
