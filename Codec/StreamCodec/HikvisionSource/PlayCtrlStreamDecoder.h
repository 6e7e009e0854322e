// HikvisionSource's own stream decoder: each frame is wrapped in an MPEG program stream and
// decoded by one PlayCtrl port, whose YV12 pictures reach the sink as I420 planes.
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/CodecSink.h"

struct PlayM4FrameInfo;

class PlayCtrlStreamDecoder
{
public:
    PlayCtrlStreamDecoder();
    ~PlayCtrlStreamDecoder();
    PlayCtrlStreamDecoder(const PlayCtrlStreamDecoder&) = delete;
    PlayCtrlStreamDecoder& operator=(const PlayCtrlStreamDecoder&) = delete;

    // Takes a port and opens it for the wire codec id; an open stream is closed first. 0, or
    // -1 with no port held.
    int open_stream(int codec_id);
    void set_sink(ICodecSink* sink) { sink_ = sink; }
    // frame_type 0 carries no picture: 0, nothing done. -1 when not open or PlayCtrl refuses.
    int input_data(int frame_type, const char* data, int len);
    // -1 when no port is held.
    int close_stream();

    int pictures() const { return pictures_; }
    uint32_t last_error() const { return last_error_; }

private:
    static void decoded(int port, const char* buffer, int size, PlayM4FrameInfo* info, void* user,
                        int reserved);
    void deliver(const char* buffer, int size, const PlayM4FrameInfo& info);

    ICodecSink* sink_ = nullptr;
    int port_ = -1;
    int codec_id_ = 27;
    uint64_t created_ms_;
    std::vector<uint8_t> collected_;  // one muxed frame
    uint32_t last_error_ = 0;
    int pictures_ = 0;
};
