// An FFmpeg video decoder that hands every picture to a sink as I420, all at the size of the
// first picture after an open.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MediaFileKitApi.h"
#include "Utils/CodecSink.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class SWSScaler;

// The picture record this decoder hands out: PictureInfo's fields followed by the picture's
// timestamp in the two words after the frame rate (so a PictureInfo reader sees what it expects).
struct DecodedPictureInfo
{
    int32_t width;
    int32_t height;
    int16_t frame_type;
    int16_t reserved16;
    int32_t frame_rate;
    int64_t timestamp;
};
static_assert(sizeof(DecodedPictureInfo) == 24, "PictureInfo and a 64-bit timestamp");

class MEDIAFILEKIT_API VideoDecoder
{
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    void set_sink(ICodecSink* sink) { sink_ = sink; }
    // codec_id: a StreamHeader1 codec id in either numbering (27/28 H.264, 173/174 H.265, 13
    // MPEG-4 Part 2), else this build's FFmpeg number. 0, or -1 when no decoder opens.
    int open_dec(int codec_id);
    int close_dec();
    // One frame (Annex B for H.264/H.265); 0, or -1 on a decoding error or when not open.
    int input_data(int frame_type, char* data, int len, int64_t ts);
    int get_last_yuv(char* buf, int buflen, int& width, int& height);
    // Hands out the pictures the decoder still holds (its threads keep a few back) and makes it
    // ready for more input.
    int flush();
    void set_width(int width) { width_ = width; }
    void set_heigth(int height) { height_ = height; }
    // Decodes with a copy of `ctx`'s parameters (a demuxer's); its extradata is dropped when it
    // is not Annex B, since the frames arrive as Annex B with their own parameter sets.
    void set_context(AVCodecContext* ctx);

    int pictures() const { return pictures_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int open_context();
    void deliver(AVFrame* frame, int64_t ts);

    int status_ = 0;
    int codec_id_;
    int width_ = 0;
    int height_ = 0;
    int pictures_ = 0;
    ICodecSink* sink_ = nullptr;
    std::vector<uint8_t> packet_buffer_;
    std::vector<char> picture_;
    const AVCodec* codec_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::unique_ptr<SWSScaler> scaler_;
    bool context_supplied_ = false;
};
