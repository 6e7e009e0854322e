// MediaPipeline's one video decoder: libavcodec with the low-delay flag, fed one packet at a
// time through the send/receive API. The stream decoder, the first screen and the transcoder
// each keep only what they do with a decoded picture, which they get as the decoder's own
// reference-counted AVFrame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class PacketDecoder
{
public:
    // Takes one decoded picture. The frame is the decoder's own and valid for the call; a taker
    // that keeps it takes a reference (av_frame_ref). Returns false to leave the remaining
    // pictures in the decoder.
    using PictureFn = std::function<bool(const AVFrame* frame)>;

    PacketDecoder() = default;
    ~PacketDecoder();
    PacketDecoder(const PacketDecoder&) = delete;
    PacketDecoder& operator=(const PacketDecoder&) = delete;

    // Opens the decoder a wire codec id names (173 and 174 H.265, 13 MPEG-4 Part 2, any other
    // H.264) with `threads` decoder threads; an open decoder is closed first. 0, or FFmpeg's
    // negative error (AVERROR_DECODER_NOT_FOUND, AVERROR(ENOMEM) or avcodec_open2's); nothing is
    // logged. The counts go on from an earlier open (the stream decoder numbers its pictures
    // over its whole life).
    int open(int codec_id, int threads);
    // The picture tools' decoder (first screen, transcoder): H.264 with five threads, counts
    // from 0. 0, or -1 (logged).
    int open_for_picture_tools();
    bool is_open() const { return context_ != nullptr; }

    // One packet (pts = dts = timestamp), copied with FFmpeg's zeroed padding behind it; every
    // picture it completes goes to `picture`. 0, also for an empty packet (to FFmpeg that
    // would be the end of the stream); -1 when closed or on a decoding error (logged: the
    // first ten, then every 100th).
    int decode(const char* data, int len, int64_t timestamp, const PictureFn& picture);
    // Hands out the pictures the decoder still holds (a declined one drops the rest) and makes
    // it ready for the next stream. 0, or -1 when closed or on a decoding error.
    int flush(const PictureFn& picture);
    // Closes under the module's FFmpeg lock.
    void close();

    // Pictures decoded (each counted before it is handed out).
    int decoded() const { return decoded_; }

private:
    // Hands waiting pictures to `picture` until it declines or none is left; -1 on an error.
    int receive(const PictureFn& picture, bool* declined);
    void log_error();

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> padded_;  // the packet with FFmpeg's zeroed padding behind it
    int decoded_ = 0;
    int errors_ = 0;
};
