#include "PictureOutput.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>

#include <ace/Log_Msg.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "FrameGeometry.h"
#include "IFrameSource.h"
#include "SnapshotFile.h"
#include "Utils/LogThrottle.h"

namespace picture_output {

namespace {
// Pictures that cannot be scaled, counted from 0: the first five, then one in 100.
constexpr LogThrottle kScaleFailureLog(4, 100);
std::atomic<int> g_scale_failures{0};
}  // namespace

int Copy(const LentPicture& picture, SharedScaler* scaler, int width, int height, int frame_type, char* destination,
         const std::string& who)
{
    if (frame_geometry::PictureBytes(width, height, frame_type) == 0)
        return kFrameCopied;  // a zero-sized picture: the chunk is the header alone
    if (width == picture.width() && height == picture.height() && frame_type == 0)
    {
        picture.pack_into(reinterpret_cast<uint8_t*>(destination));
        return kFrameCopied;
    }
    if (scaler &&
        scaler->scale(picture, frame_type ? PIXEL_CODE_BGRA : PIXEL_CODE_I420, width, height, destination) == 0)
        return kFrameCopied;
    if (kScaleFailureLog(g_scale_failures++))
        ACE_ERROR((LM_ERROR, "%D %s picture %dx%d cannot be scaled to %dx%d type %d\n", who.c_str(), picture.width(),
                   picture.height(), width, height, frame_type));
    return kFrameNoPicture;
}

int CopyNext(PictureRing& ring, SharedScaler* scaler, int width, int height, int frame_type, char* destination,
             int* seq, const std::string& who, LentPicture* shared)
{
    if (!seq)
        return kFrameNoSession;
    LentPicture picture;
    if (!ring.next_after(seq, &picture))
        return kFrameNoPicture;
    if (shared && frame_type == 0 && width == picture.width() && height == picture.height())
    {
        *shared = picture;
        return kFrameCopied;
    }
    return Copy(picture, scaler, width, height, frame_type, destination, who);
}

int SnapshotNewest(PictureRing& ring, const std::string& file_path, std::vector<unsigned char>* jpeg,
                   const std::string& who)
{
    if (!jpeg)
        return -1;
    // Held by reference: the ring goes on storing while the picture is encoded.
    LentPicture picture;
    if (!ring.newest(&picture))
        return -1;
    const int w = picture.width();
    const int h = picture.height();
    try
    {
        // OpenCV takes I420 as one packed buffer (not zeroed first: every byte is written).
        std::unique_ptr<uint8_t[]> packed(new uint8_t[static_cast<size_t>(picture.packed_bytes())]);
        picture.pack_into(packed.get());
        cv::Mat yuv(h * 3 / 2, w, CV_8UC1, packed.get());
        cv::Mat bgr;
        cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
        std::vector<uchar> encoded;
        if (!cv::imencode(".jpg", bgr, encoded, {cv::IMWRITE_JPEG_QUALITY, 85}))
        {
            ACE_ERROR((LM_ERROR, "%D %s JPEG encoding fail\n", who.c_str()));
            return -1;
        }
        jpeg->assign(encoded.begin(), encoded.end());
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D %s snapshot of %dx%d fail: %s\n", who.c_str(), w, h, e.what()));
        jpeg->clear();
        return -1;
    }
    snapshot_file::Write(file_path, *jpeg);
    return 0;
}

}  // namespace picture_output
