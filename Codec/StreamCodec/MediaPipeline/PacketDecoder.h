// An H.264 decoder for the picture tools (first screen, transcoder): low-delay flag, five
// slice threads, fed one packet at a time through the send/receive API. Each decoded picture
// goes to a callback; pictures the callback does not take wait in the decoder for the next call.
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
    // Returns false to leave the remaining pictures in the decoder.
    using PictureFn = std::function<bool(const AVFrame*)>;

    PacketDecoder() = default;
    ~PacketDecoder();
    PacketDecoder(const PacketDecoder&) = delete;
    PacketDecoder& operator=(const PacketDecoder&) = delete;

    // 0, or -1 when the decoder does not open. An open decoder is closed first.
    int open();
    bool is_open() const { return context_ != nullptr; }
    // One packet (pts = dts = timestamp). 0, or -1 (logged) when the decoder is closed or the
    // packet cannot be decoded.
    int decode(const char* data, int len, int64_t timestamp, const PictureFn& picture);
    // Closes under the module's FFmpeg lock.
    void close();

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
