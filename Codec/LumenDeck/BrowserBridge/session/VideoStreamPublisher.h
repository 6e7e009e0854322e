// One live FLV stream: plays a stream through MediaPipeline's stream player (direct, without
// the child stream process), packs every delivered frame into FLV with MediaPipeline's
// packager and queues the packed bytes for the `live` session that sends them to the page.
//
// The container opens at the stream's first decodable key frame, with the codec of its
// StreamHeader1 and the parameter sets and picture size of that key frame. With a writer set
// (the session's reply body), the delivery thread moves queued pieces into it while the
// writer has room, so a page that keeps up gets each frame without another thread's wake-up.
// The queue is bounded: when the page falls behind, what it has not taken yet is dropped and
// packing resumes at the next key frame, so the page's decoder never sees a frame without its
// reference.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include "Codec/Ix_CodecStreamPackager.h"
#include "LiveFlvOpening.h"
#include "Utils/CodecSink.h"
#include "Utils/StreamRecords.h"
#include "av_player/PipelineFactory.h"

// One piece of the FLV stream: the FLV header, or the tag(s) of one frame.
struct PublishedPacket
{
    int kind = 0;
    FrameInfo info{};
    bool header = false;  // the FLV header and metadata, never dropped
    std::vector<char> bytes;
};

// Where the queued pieces go: the session's reply body.
class PacketWriter
{
public:
    virtual ~PacketWriter() {}
    // True while the reader has room for more.
    virtual bool has_room() = 0;
    // Writes one piece; false when it was refused (the reader is gone).
    virtual bool write(const PublishedPacket& packet) = 0;
};

struct PublisherLimits
{
    size_t max_queued_bytes = 4 * 1024 * 1024;
    size_t max_queued_packets = 250;  // 10 s of 25 frames per second
};

class VideoStreamPublisher : public ACE_Task_Base, public ICodecSink
{
public:
    static const int kPackageBufferSize = 1048576;

    VideoStreamPublisher(PipelineFactory* factory, const StreamOpenParam& request,
                         PublisherLimits limits = PublisherLimits());
    ~VideoStreamPublisher() override;

    VideoStreamPublisher(const VideoStreamPublisher&) = delete;
    VideoStreamPublisher& operator=(const VideoStreamPublisher&) = delete;

    // Starts the publisher's thread, which opens the stream; 0, or -1 when it cannot start.
    int open(void* = nullptr) override;
    int svc() override;

    // The oldest queued piece, waiting at most `timeout_ms` for one; 0, or -1 with none.
    int get_frame(PublishedPacket* packet, int timeout_ms);

    // Queued pieces go to `writer` (null: they wait for get_frame) as it has room, on the
    // delivery thread and in drain(); after set_writer(nullptr) returns nothing is written.
    void set_writer(PacketWriter* writer);
    // Moves what the writer has room for; false once a write was refused.
    bool drain();
    // Waits at most `timeout_ms`, or until the stream has ended.
    void wait_end(int timeout_ms);

    // Ends the play and the packager and joins the thread; the publisher delivers nothing
    // afterwards. Waits for an opening call in progress (bounded by the source's own limits).
    int stop();

    // True when the stream can carry nothing more: the objects could not be created, the play
    // failed or the container could not be opened.
    bool ended() const { return ended_; }
    // Milliseconds since the last frame that the stream carries (or would carry, while it skips
    // to a key frame) arrived, or since open when none did.
    uint64_t idle_ms() const;

    // ICodecSink: every delivered packet, on the player's delivery thread.
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;

    // What waits in the queue, and what was dropped so far.
    size_t queued_bytes() const;
    size_t queued_packets() const;
    int dropped() const;

private:
    void end_stream(const char* why);
    bool open_container(const FrameInfo& info);
    void pack(int kind, const FrameInfo& info, const uint8_t* bytes, size_t size);
    void enqueue(PublishedPacket packet);
    bool drain_locked();

    PipelineFactory* factory_;
    const StreamOpenParam request_;
    const PublisherLimits limits_;
    ACE_Thread_Manager threads_;
    bool started_ = false;

    // Guards everything below up to the counters, between the delivery thread, the publisher's
    // thread and the session.
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<PublishedPacket> queue_;
    size_t queued_bytes_ = 0;
    Ix_CodecStreamPackager* packager_ = nullptr;  // owned by svc; null once closed
    PacketWriter* writer_ = nullptr;
    bool write_refused_ = false;
    bool closed_ = false;                         // no delivery reaches the packager any more
    LiveFlvOpening opening_;
    std::vector<char> buffer_;  // the packager's output, allocated at the opening
    int64_t time_base_ = 0;
    bool skipping_ = false;  // dropping up to the next key frame
    int dropped_ = 0;
    int pack_failures_ = 0;
    int falls_behind_ = 0;

    std::mutex stop_mutex_;
    std::condition_variable stop_wake_;
    bool stop_requested_ = false;

    std::atomic<bool> ended_{false};
    std::atomic<uint64_t> last_frame_ms_{0};
};
