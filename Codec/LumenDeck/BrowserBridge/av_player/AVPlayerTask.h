// The shared decode task: decodes one URL stream for every page that asks for it. The session
// map keeps at most one task per key "<protocol>_<source text>_<stream>" (DecodeTasks), and
// the task's latest picture is copied, scaled to each caller's size, through get_task_frame.
// Unlike the live player it keeps only the latest picture, has no session id, snapshot or PTZ,
// and plays its source text as an RTSP URL. It ends when it is stopped or when no picture has
// been decoded for more than 8 seconds, and then leaves the map.
#pragma once

#include <atomic>
#include <string>

#include <ace/Task.h>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/XComPtr.h"
#include "DecodeLoop.h"
#include "IAVPlayer.h"
#include "PipelineFactory.h"
#include "QueuedPacket.h"
#include "SharedScaler.h"
#include "Utils/CodecSink.h"

class AVPlayerTask;

// What a task calls on its owner when its thread ends.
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

// Counted by reference as the session map's players are: the map's entry, each caller for the
// length of a copy, and the thread hold one each; the last release destroys the task.
class AVPlayerTask : public IAVPlayer, public ACE_Task_Base, public ICodecSink, private DecodeSteps
{
public:
    enum
    {
        kIdlePollMs = 20,
        kGrey = 0x7F,
    };
    typedef DecodeTaskTimings Timings;

    AVPlayerTask(PipelineFactory* factory, TaskOwner* owner, int protocol, const std::string& source_text, int stream,
                 Timings timings = Timings());
    ~AVPlayerTask() override;

    // "%d_%s_%d" of protocol, source text and stream.
    static std::string Key(int protocol, const std::string& source_text, int stream);

    // Starts the thread (one detached thread); 0, or -1 when it could not start.
    int start();
    // Asks the thread to end.
    void stop() override;

    // The latest picture as width x height I420 into destination (which holds that much);
    // uniform grey before the first picture. *length = the bytes written. 0.
    int get_frame(int width, int height, char* destination, int* length);

    // ACE_Task_Base
    int svc() override;
    int close(u_long flags = 0) override;

    // ICodecSink: packets from the source (its thread).
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;

    int protocol() const { return protocol_; }
    const std::string& source_text() const { return source_text_; }
    int stream() const { return stream_; }

private:
    // DecodeSteps: the codec of the first packet, and of every stream header after it.
    void packet(QueuedPacket& packet) override;

    PipelineFactory* factory_;
    TaskOwner* owner_;
    const int protocol_;
    const std::string source_text_;
    const int stream_;
    Timings timings_;

    // Packets from the source into the decoder, and the latest picture.
    DecodeLoop loop_{*this, 1};
    SharedScaler scaler_;
};
