// Decodes the compressed video packets of one stream with libavcodec (send/receive API) and
// hands every picture to the sink as one tightly packed I420 buffer (lent by reference to a
// sink that keeps pictures).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Codec/Ix_PictureLender.h"
#include "Utils/CodecSink.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class StreamDecoder
{
public:
    StreamDecoder();
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Opens the decoder for a wire codec id; an open decoder is closed first. 0 or -1.
    int open(int codec_id);
    void set_sink(ICodecSink* sink) { sink_ = sink; }
    // Pictures go to `sink` by reference instead of to the sink's decframe_callback.
    void set_lent_sink(ILentPictureSink* sink) { lent_sink_ = sink; }
    // 0, or -1 when not open or the packet cannot be decoded. Empty packets are skipped:
    // they would read as the end of the stream.
    int decode(int frame_type, const char* data, int len, int64_t timestamp);
    void close();

    int decoded_count() const { return decoded_; }

private:
    // Hands every picture the decoder has ready to the sink; -1 on a decoding error.
    int receive_pictures();
    void deliver(const AVFrame* frame);
    // A buffer of at least `bytes` that no sink holds any more.
    std::shared_ptr<std::vector<uint8_t>> take_picture_buffer(size_t bytes);

    ICodecSink* sink_ = nullptr;
    ILentPictureSink* lent_sink_ = nullptr;
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> packet_buffer_;  // input copy with FFmpeg's zeroed padding behind it
    // Packed I420 pictures, reused once no sink holds them; grow, never shrink.
    std::vector<std::shared_ptr<std::vector<uint8_t>>> pictures_;
    int decoded_ = 0;
    int errors_ = 0;
    int64_t opened_at_ = 0;
    bool reported_format_ = false;
};
