// One media file played as a recorded stream: on its own thread, the StreamHeader1 and then
// every video frame the file analyzer reads, with pause, resume and seek.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include "Codec/Ix_CodecFileAnalyzer.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/CodecSink.h"

class StreamParser_Task : public ACE_Task_Base
{
public:
    // Pause between two frames: delivery runs at most about 200 frames a second.
    static const unsigned kFramePauseMs = 5;
    // While paused, and at the end of the file, a keep-alive goes out this often.
    static const unsigned kKeepAliveMs = 100;

    StreamParser_Task(ICodecSink* sink, const std::string& path);
    ~StreamParser_Task() override;

    // Opens the file on the caller's thread and starts reading; 0, or -1 (nothing is
    // delivered then) when the file does not open. Call once.
    int open_and_start();
    // Ends reading and waits for the thread. Safe to call repeatedly.
    void stop();

    void set_paused(bool paused) { paused_ = paused; }
    void request_seek(int64_t ms) { seek_request_ = ms; }
    int64_t length_ms() const { return length_ms_; }
    int64_t position_ms() const { return position_ms_; }
    bool closed() const { return closed_; }

    int svc() override;
    int close(u_long flags = 0) override;

private:
    void deliver(const char* data, int len, int16_t frame_type, int64_t ts);
    void deliver_header();

    ACE_Thread_Manager threads_;  // own manager: process exit never waits on a reader
    ICodecSink* sink_;
    std::string path_;
    XComPtr<Ix_CodecFileAnalyzer> analyzer_;
    std::vector<char> buffer_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int64_t> seek_request_{-1};
    std::atomic<int64_t> length_ms_{0};
    std::atomic<int64_t> position_ms_{0};
};
