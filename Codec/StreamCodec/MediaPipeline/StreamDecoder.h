// The stream decoder: MediaPipeline's decoder (PacketDecoder) for a stream's codec id, handing
// every picture to the sink as one tightly packed I420 buffer (lent by reference to a sink that
// keeps pictures).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Codec/Ix_PictureLender.h"
#include "PacketDecoder.h"
#include "Utils/CodecSink.h"

struct AVFrame;

class StreamDecoder
{
public:
    StreamDecoder() = default;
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
    void close() { decoder_.close(); }

private:
    // Packs one decoded picture and hands it to the sink.
    void deliver(const AVFrame* frame);
    // A buffer of at least `bytes` that no sink holds any more.
    std::shared_ptr<std::vector<uint8_t>> take_picture_buffer(size_t bytes);

    PacketDecoder decoder_;
    ICodecSink* sink_ = nullptr;
    ILentPictureSink* lent_sink_ = nullptr;
    // Packed I420 pictures, reused once no sink holds them; grow, never shrink.
    std::vector<std::shared_ptr<std::vector<uint8_t>>> pictures_;
    bool reported_format_ = false;
};
