// Pushes H.264 packets as an FLV stream to a URL that FFmpeg's I/O layer opens for writing
// (typically rtmp://). The stream is fixed: H.264, 1920x1080, 2 Mbit/s, the packager's
// default parameter sets as codec extradata.
#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVPacket;

class StreamPublisher
{
public:
    StreamPublisher() = default;
    ~StreamPublisher();
    StreamPublisher(const StreamPublisher&) = delete;
    StreamPublisher& operator=(const StreamPublisher&) = delete;

    // An open publisher is closed first. 0, or -1 when the URL or the stream cannot be opened.
    int open(const std::string& url);
    int input_data(const char* data, int len, int frame_type, int64_t timestamp);
    void close();

private:
    AVFormatContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    int last_write_result_ = 0;  // once negative, every write is refused until an open succeeds
    std::string logged_url_;     // without credentials
};
