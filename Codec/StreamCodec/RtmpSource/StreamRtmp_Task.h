// One RTMP stream: opens the URL with FFmpeg's RTMP client and, on its own thread, hands the
// sink the stream's parameter-set packet, one empty packet, then every video frame as Annex B.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include "Utils/AnnexBFilter.h"
#include "Utils/CodecSink.h"

struct AVFormatContext;
struct AVPacket;

class StreamRtmp_Task : public ACE_Task_Base
{
public:
    // No progress for this long while opening or reading ends the stream.
    static const int kOpenTimeoutMs = 7000;
    static const int kReadTimeoutMs = 7000;

    explicit StreamRtmp_Task(ICodecSink* sink);
    ~StreamRtmp_Task() override;

    // Opens `url` on the caller's thread and starts reading; 0 on success, -1 on failure
    // (nothing is delivered then). Call once.
    int open_url(const std::string& url);

    // Ends reading (a blocked read gives up at once), waits for the thread and closes the
    // input and the filter. Safe to call repeatedly.
    void stop();

    bool closed() const { return closed_; }

    int svc() override;
    int close(u_long flags = 0) override;

private:
    enum IoState
    {
        kIoOpening = 1,
        kIoReading = 2,
    };

    static int interrupt_callback(void* opaque);
    bool should_interrupt() const;
    void close_input();
    void find_streams();
    void wait_for_video();
    bool deliver_parameter_sets();
    void deliver(const char* data, int len, int16_t frame_type, int frame_rate);

    ACE_Thread_Manager threads_;  // own manager: process exit never waits on a reader
    ICodecSink* sink_;
    std::string url_;
    std::string log_url_;  // without user:password

    std::atomic<int> io_state_{kIoOpening};
    std::atomic<uint64_t> open_time_ms_{0};
    std::atomic<uint64_t> last_read_ms_{0};
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> closed_{false};

    AVFormatContext* input_ = nullptr;
    int video_stream_ = -1;
    int audio_stream_ = -1;
    AVPacket* held_ = nullptr;  // the first video packet, when the open had to wait for it
    AnnexBFilter annexb_;
};
