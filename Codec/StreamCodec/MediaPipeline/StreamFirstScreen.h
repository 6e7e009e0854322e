// Keeps the latest key picture of an H.264 stream (decoded by PacketDecoder) and turns it into
// a JPEG (OpenCvPictures.h), at its own size or resized.
#pragma once

#include <cstdint>
#include <vector>

#include "I420Converter.h"
#include "PacketDecoder.h"

struct AVFrame;

class StreamFirstScreen
{
public:
    StreamFirstScreen() = default;
    StreamFirstScreen(const StreamFirstScreen&) = delete;
    StreamFirstScreen& operator=(const StreamFirstScreen&) = delete;

    int open();
    // *got_key becomes 1 when a key picture was kept (it is left alone otherwise).
    int input_data(const char* data, int len, int64_t timestamp, int* got_key);
    // A JPEG of the kept picture, resized when width and height are given (both > 0). -1
    // without a kept picture, for a bad size, or when the JPEG does not fit out_size.
    int snap(int quality, int width, int height, char* out, int out_size, int* out_len);
    void close() { decoder_.close(); }

    int kept_width() const { return width_; }
    int kept_height() const { return height_; }

private:
    void keep(const AVFrame* frame);

    PacketDecoder decoder_;
    std::vector<uint8_t> kept_;  // I420, width_ x height_
    int width_ = 0;
    int height_ = 0;
    I420Converter converter_;  // for key pictures not in planar 4:2:0
};
