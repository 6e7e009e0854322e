// The shared decode task: decodes one URL stream for every page that asks for it. The player
// registry keeps at most one task per key "<protocol>_<source text>_<stream>" and copies the
// task's latest picture, scaled to each caller's size, through get_task_frame. Unlike the
// live player it keeps only the latest picture, has no session id, snapshot or PTZ, and plays
// its source text as an RTSP URL. It ends when the registry stops it or when no picture has
// been decoded for more than 8 seconds, and then leaves the registry.
#pragma once

#include <atomic>
#include <string>

#include <ace/Task.h>

#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_CodecStreamPlayer.h"
#include "Codec/Ix_CodecSwscale.h"
#include "DadiveR3/XComPtr.h"
#include "Codec/Ix_PictureLender.h"
#include "PictureRing.h"
#include "PipelineFactory.h"
#include "QueuedPacket.h"
#include "Utils/CodecSink.h"
#include "Utils/IntrusiveRef.h"

class AVPlayerTask;

// What a task calls on its registry when its thread ends.
class TaskOwner
{
public:
    virtual ~TaskOwner() {}
    // Erases the entry of the key while it still holds `task`.
    virtual int release_task(int protocol, const std::string& source_text, int stream, const AVPlayerTask* task) = 0;
};

// Timings of the task's rules; tests shorten them.
struct DecodeTaskTimings
{
    int no_picture_ms = 8000;
};

class AVPlayerTask : public ACE_Task_Base, public ICodecSink, public ILentPictureSink
{
public:
    enum
    {
        kMaxQueued = 50,  // as the live player: beyond this, drop up to the next key frame
        kIdlePollMs = 20,
        kGrey = 0x7F,
    };
    typedef DecodeTaskTimings Timings;

    AVPlayerTask(PipelineFactory* factory, TaskOwner* owner, int protocol, const std::string& source_text, int stream,
                 Timings timings = Timings());
    ~AVPlayerTask() override;

    // "%d_%s_%d" of protocol, source text and stream.
    static std::string Key(int protocol, const std::string& source_text, int stream);

    // Reference count: the registry's entry, each caller for the length of a copy, and the
    // thread hold one each; the last release destroys the task.
    void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // Starts the thread (one detached thread); 0, or -1 when it could not start.
    int start();
    // Asks the thread to end.
    void stop();

    // The latest picture as width x height I420 into destination (which holds that much);
    // uniform grey before the first picture. *length = the bytes written. 0.
    int get_frame(int width, int height, char* destination, int* length);

    // ACE_Task_Base
    int svc() override;
    int close(u_long flags = 0) override;

    // ICodecSink
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;
    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override;
    void lent_picture_callback(const LentPicture& picture, const PictureInfo& info) override;

    int protocol() const { return protocol_; }
    const std::string& source_text() const { return source_text_; }
    int stream() const { return stream_; }

private:
    PipelineFactory* factory_;
    TaskOwner* owner_;
    const int protocol_;
    const std::string source_text_;
    const int stream_;
    Timings timings_;
    std::atomic<int> refs_{1};

    std::atomic<int> stop_requested_{0};
    std::atomic<uint64_t> last_picture_ms_{0};

    PacketQueue packets_;
    DropToKeyFrame overload_{kMaxQueued};
    PictureRing ring_{1};
    XComPtr<Ix_CodecSwscale> scaler_;
};

struct TaskCounting
{
    static void add_ref(AVPlayerTask* t) { t->add_ref(); }
    static void release(AVPlayerTask* t) { t->release(); }
};
typedef IntrusiveRef<AVPlayerTask, TaskCounting> TaskRef;
