// One RTSP stream: opens the URL with our RTSP client over TCP and, on its own thread, hands
// the StreamHeader1 and then every picture of the video track to the sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include "RtpDepacketizer.h"
#include "RtspSession.h"
#include "RtspTcpTransport.h"
#include "Utils/AnnexB.h"
#include "Utils/CodecSink.h"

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

    // Ends reading, waits for the thread and closes the session. Safe to call repeatedly.
    void stop();

    bool closed() const { return closed_; }

    int svc() override;
    int close(u_long flags = 0) override;

private:
    void close_input();
    void deliver_header();
    void deliver_picture(const uint8_t* data, size_t size, bool key);

    ACE_Thread_Manager threads_;  // own manager: process exit never waits on a reader
    ICodecSink* sink_;
    std::string log_url_;  // without user:password

    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> closed_{false};
    uint64_t last_read_ms_ = 0;

    RtspTcpTransport transport_{stop_requested_};
    std::unique_ptr<RtspSession> session_;  // over transport_
    std::unique_ptr<RtpDepacketizer> depacketizer_;
    int video_codec_id_;
    bool header_sent_ = false;
    ParameterSetCache parameter_sets_;
    std::vector<uint8_t> scratch_;
};
