// The live player: opens one stream through MediaPipeline's stream player (always routed
// through the child stream process), decodes it on its own thread into I420 pictures, keeps
// the last five in a ring and hands them out scaled to the size and format the page asks
// for, or as a JPEG snapshot. It ends by itself when no picture has been decoded for more
// than 8 seconds, or when the registry stops it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <ace/Task.h>
#include <ace/Thread_Mutex.h>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/XComPtr.h"
#include "DecodeLoop.h"
#include "LiveSessions.h"
#include "PipelineFactory.h"
#include "QueuedPacket.h"
#include "SharedScaler.h"
#include "Utils/CodecSink.h"

// Timings of the live player's rules; tests shorten them.
struct LivePlayerTimings
{
    int no_picture_ms = 8000;  // end after more than this without a decoded picture
    int end_wait_ms = 1000;    // pause between stopping the session and releasing the stream
};

class AVPlayerLive : public ILivePlayer, public ACE_Task_Base, public ICodecSink, private DecodeSteps
{
public:
    enum
    {
        kRingSlots = 5,
        kPollMs = 5,
    };

    typedef LivePlayerTimings Timings;

    AVPlayerLive(PipelineFactory* factory, PlayerOwner* owner, Timings timings = Timings());
    ~AVPlayerLive() override;

    // IAVPlayer, PicturePlayer, ILivePlayer
    void stop() override { real_stop(std::string()); }
    int get_reader_frame(int width, int height, char* destination, int* seq, int frame_type,
                         LentPicture* shared) override;
    void wait_frame(int seq, int timeout_ms) override;
    // Keeps the request and the session id and starts the thread; 0, or -1 when the thread
    // could not be started (the player then holds no thread reference).
    int real_play(StreamOpenParam request, std::string* sessid) override;
    int real_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg) override;
    int real_ptz_control(std::string sessid, int command, int stop_flag, int index, int speed,
                         std::vector<int> values) override;
    int real_stop(std::string sessid);

    // ACE_Task_Base
    int svc() override;
    int close(u_long flags = 0) override;

    // ICodecSink: packets from the source (its thread).
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;
    // Where the decoder's pictures arrive; tests hand pictures of their own to it.
    ICodecSink* picture_sink() { return loop_.picture_sink(); }

    // Codec id for the decoder, chosen from the first packet taken from the queue.
    static int ChooseCodec(const QueuedPacket& first);

    // For tests: packets waiting in the queue and pictures decoded so far.
    size_t queued_packets();
    int frame_count();

private:
    // DecodeSteps: the PTZ request, the codec of the first packet, the raw dump; the picture log.
    void packet(QueuedPacket& packet) override;
    void picture(int number, const PictureInfo& info) override;
    void open_dump();
    const std::string& who() const { return who_; }

    PipelineFactory* factory_;
    PlayerOwner* owner_;
    Timings timings_;

    std::string sessid_;
    // The player in its log lines, made once by real_play: every picture request names it.
    std::string who_ = "AVPlayerLive()";
    StreamOpenParam request_;

    // PTZ request, carried out by the thread with the next packet.
    std::atomic<int> ptz_pending_{0};
    int ptz_command_ = 0;
    int ptz_stop_flag_ = 0;
    int ptz_index_ = 0;
    int ptz_speed_ = 0;
    std::vector<int> ptz_values_;

    // Guards the PTZ values above; no path takes it twice.
    ACE_Thread_Mutex mutex_;

    // Packets from the source into the decoder, the last five pictures in the loop's ring
    // (with a lock of their own; frame requests wait on it for the next).
    DecodeLoop loop_{*this, kRingSlots};
    SharedScaler scaler_;

    // The player thread's own state.
    XComPtr<Ix_CodecStreamPlayer> stream_player_;
    std::FILE* dump_ = nullptr;
};
