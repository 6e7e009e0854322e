// One RTSP stream: opens the URL with FFmpeg's RTSP client over TCP and, on its own thread,
// hands the StreamHeader1 and then every video packet to the sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include "Utils/AnnexB.h"
#include "Utils/CodecSink.h"

struct AVFormatContext;
struct AVPacket;

class StreamRtsp_Task : public ACE_Task_Base
{
public:
    // No progress for this long while opening or reading ends the stream.
    static const int kOpenTimeoutMs = 7000;
    static const int kReadTimeoutMs = 7000;
    // The polite TEARDOWN at close gets this long before the connection is dropped.
    static const int kCloseTimeoutMs = 1000;

    explicit StreamRtsp_Task(ICodecSink* sink);
    ~StreamRtsp_Task() override;

    // Opens `url` on the caller's thread and starts reading; 0 on success, -1 on failure
    // (nothing is delivered then). Call once.
    int open_url(const std::string& url);

    // Ends reading, waits for the thread and closes the input. Safe to call repeatedly.
    void stop();

    bool closed() const { return closed_; }

    int svc() override;
    int close(u_long flags = 0) override;

private:
    enum IoState
    {
        kIoOpening = 1,
        kIoReading = 2,
        kIoClosing = 3,
    };

    static int interrupt_callback(void* opaque);
    bool should_interrupt() const;
    void close_input();
    void deliver_header();
    void deliver_packet(const AVPacket* packet);

    ACE_Thread_Manager threads_;  // own manager: process exit never waits on a reader
    ICodecSink* sink_;
    std::string log_url_;  // without user:password

    std::atomic<int> io_state_{kIoOpening};
    std::atomic<uint64_t> open_time_ms_{0};
    std::atomic<uint64_t> last_read_ms_{0};
    std::atomic<uint64_t> close_time_ms_{0};
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> closed_{false};
    // Set once the time-out has cut a blocking call: FFmpeg may still hand out what its parser
    // held back, but the stream is over.
    mutable std::atomic<bool> timed_out_{false};

    AVFormatContext* input_ = nullptr;
    int video_stream_ = -1;
    int video_codec_id_;
    bool header_sent_ = false;
    ParameterSetCache parameter_sets_;
    std::vector<uint8_t> scratch_;
};
