// The stream decoder: MediaPipeline's decoder (PacketDecoder) for a stream's codec id, lending
// every picture as the decoder's own reference-counted frame (LentPicture) to a sink that keeps
// pictures, or packed into borrowed planes for a sink that takes decframe_callback. Pictures
// not in planar 8-bit 4:2:0 are converted to I420 first.
#pragma once

#include <cstdint>

#include "Codec/Ix_PictureLender.h"
#include "Codec/PictureSinkAdapters.h"
#include "I420Converter.h"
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
    // Pictures go to the sink's decframe_callback, packed (while no lent-picture sink is set).
    void set_sink(ICodecSink* sink) { borrowed_.set_sink(sink); }
    // Pictures go to `sink` by reference instead; null gives them back to the ICodecSink.
    void set_lent_sink(ILentPictureSink* sink) { lent_sink_ = sink; }
    // 0, or -1 when not open or the packet cannot be decoded. Empty packets are skipped:
    // they would read as the end of the stream.
    int decode(int frame_type, const char* data, int len, int64_t timestamp);
    void close() { decoder_.close(); }

private:
    // Hands one decoded picture to the sink.
    void deliver(const AVFrame* frame);
    // The frame in planar 4:2:0, converted when it is not; null when it cannot be (logged once).
    const AVFrame* planar420(const AVFrame* frame);

    PacketDecoder decoder_;
    BorrowedPlanesSink borrowed_;
    ILentPictureSink* lent_sink_ = nullptr;
    I420Converter converter_;
    bool reported_format_ = false;
};
