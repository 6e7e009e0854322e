// Turns the byte stream a device SDK hands to its live-view callback into video frames for a
// sink. The SDK's thread appends bytes (input); the parser's own thread lets FFmpeg probe and
// demultiplex them through custom I/O and delivers, from the first key frame on, the
// StreamHeader1 and then every frame of the video stream.
//
// Two builds: Hikvision devices send MPEG program streams; Dahua devices send H.264 or H.265
// elementary data whose packets may start with a 40-byte "DHAV" head, cut off before delivery.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include "Utils/CodecSink.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

class PSParser : public ACE_Task_Base
{
public:
    enum Build
    {
        kHikvisionPs,
        kDahuaEs,
    };

    static const size_t kPendingLimit = 1 << 20;  // the only flow control: 1 MiB not yet read
    static const int kDahuaHeadSize = 40;

    // The sample stream of a build under the install root, put in front of the live bytes so
    // that probing succeeds at once (an absent file: probing waits for live bytes).
    static std::string DefaultSamplePath(Build build);

    // Starts the parser's thread at once. `sink` is borrowed from the owner and called only
    // from that thread.
    PSParser(Build build, ICodecSink* sink, const std::string& sample_path);
    ~PSParser() override;

    // SDK thread: appends a chunk (a chunk larger than the buffer goes in in pieces, each
    // waiting for room). 0; -1, and the bytes are dropped, once stopping has been asked for or
    // the parser has ended (it could not open the stream): the SDK's thread never waits on a
    // parser that reads no more.
    int input(const char* data, int len);

    // No more bytes will come: the parser reads what is pending and ends (tests and fuzzing).
    void finish_input();

    // Makes input() return -1 at once and the parser's thread end at its next wait. Safe on
    // any thread, also while the SDK's thread is inside input().
    void request_stop();
    // request_stop, then waits until the thread has ended.
    void stop();

    bool closed() const { return closed_; }
    // Frames delivered (the header not counted), and damaged stretches read past.
    int delivered() const { return delivered_; }
    int resyncs() const { return resyncs_; }
    int video_codec_id() const { return video_codec_id_; }

    int svc() override;
    int close(u_long flags = 0) override;

private:
    static int read_packet(void* opaque, uint8_t* buf, int size);
    int read_pending(uint8_t* buf, int size);
    bool open_input();
    void read_loop();
    int pick_video_stream();
    void deliver(const AVPacket* packet);
    void free_ffmpeg();

    const Build build_;
    ICodecSink* const sink_;
    ACE_Thread_Manager threads_;  // own manager: process exit never waits on a parser

    // Bytes received and not yet read: a ring of kPendingLimit bytes.
    std::mutex mutex_;
    std::condition_variable data_ready_;
    std::condition_variable room_ready_;
    std::vector<uint8_t> ring_;
    size_t head_ = 0;
    size_t pending_ = 0;
    bool input_finished_ = false;

    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> reading_{true};  // false once the thread no longer reads
    std::atomic<bool> started_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int> delivered_{0};
    std::atomic<int> resyncs_{0};
    std::atomic<int> video_codec_id_;

    int key_frames_ = 0;
    bool header_sent_ = false;
    int video_stream_ = -1;

    AVIOContext* io_ = nullptr;
    AVFormatContext* input_ = nullptr;
};
