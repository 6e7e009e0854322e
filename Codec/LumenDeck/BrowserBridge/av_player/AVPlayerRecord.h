// The recorded-video player: plays a recorded range through MediaPipeline's stream player
// (routed like every stream of the service), decodes it into the same picture ring as the
// live player and paces the stream at 25 packets a second. The page's pause, resume, seek and
// absolute-time requests are carried out by the player's own thread on the stream player.
// A player that is never started answers the day sheet of a record query.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <ace/Task.h>
#include <ace/Thread_Mutex.h>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/XComPtr.h"
#include "DecodeLoop.h"
#include "IceVideoPlayer.h"
#include "PipelineFactory.h"
#include "QueuedPacket.h"
#include "RecordSessions.h"
#include "SharedScaler.h"
#include "Utils/CodecSink.h"

// Timings of the recorded player's rules; tests shorten them.
struct RecordPlayerTimings
{
    int no_picture_ms = 8000;  // end after more than this without a picture
    int end_wait_ms = 1000;    // pause between stopping the session and releasing the stream
    int pace_ms = 40;          // the source waits this long per packet: 25 packets a second
};

class AVPlayerRecord : public IRecordPlayer, public ACE_Task_Base, public ICodecSink, private DecodeSteps
{
public:
    enum
    {
        kRingSlots = 5,
        kPollMs = 10,
        kPausePollMs = 50,
        kLengthEvery = 10,  // decoded packets between two length questions to the source
    };

    typedef RecordPlayerTimings Timings;
    // Makes the client a record query asks (one per query).
    typedef std::function<std::unique_ptr<RecordQueryClient>()> QueryClientMaker;

    AVPlayerRecord(PipelineFactory* factory, PlayerOwner* owner, QueryClientMaker query_client,
                   Timings timings = Timings());
    ~AVPlayerRecord() override;

    // IAVPlayer, PicturePlayer, IRecordPlayer
    void stop() override { record_stop(std::string()); }
    int get_reader_frame(int width, int height, char* destination, int* seq, int frame_type,
                         LentPicture* shared) override;
    void wait_frame(int seq, int timeout_ms) override;
    // The day sheet of the day condition.start_time names: the query's result (negative when
    // it failed, *sheet then untouched), or -1 for a time text that is too short.
    int record_query(StreamOpenParam request, RecordQueryParam condition, std::string* sheet, int* error) override;
    // Keeps the request, the condition and the session id and starts the thread; 0, or -1
    // when the thread could not be started.
    int record_play(StreamOpenParam request, RecordQueryParam condition, std::string* sessid, int* error) override;
    int real_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg) override;
    int record_pause(std::string sessid) override;
    int record_resume(std::string sessid) override;
    int record_get_length(std::string sessid, int* length) override;
    int record_set_pos(std::string sessid, int pos) override;
    int record_get_pos(std::string sessid, int* pos) override;
    int record_set_abstime(std::string sessid, std::string abstime) override;
    int record_get_abstime(std::string sessid, std::string* abstime) override;
    int record_stop(std::string sessid);

    // The newest picture once more as a new picture (a paused stream's keep-alive); 0, or -1
    // without a picture.
    int repeat_last_picture();

    // ACE_Task_Base
    int svc() override;
    int close(u_long flags = 0) override;

    // ICodecSink: packets from the source (its thread).
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;

    // For tests.
    size_t queued_packets() { return loop_.packets().size(); }
    int frame_count() { return loop_.ring().count(); }

private:
    // DecodeSteps: the pause; seeks, the position and the length with each packet taken; the
    // picture log.
    void before_packet() override;
    void packet(QueuedPacket& packet) override;
    void picture(int number, const PictureInfo& info) override;
    const std::string& who() const { return who_; }

    PipelineFactory* factory_;
    PlayerOwner* owner_;
    QueryClientMaker query_client_;
    Timings timings_;

    std::string sessid_;
    // The player in its log lines, made once by record_play: every picture request names it.
    std::string who_ = "AVPlayerRecord()";
    StreamOpenParam request_;
    RecordQueryParam condition_;
    int64_t range_start_s_ = -1;  // the condition's start time, -1 when it has none

    // Requests of the page, carried out by the thread; plain values with one writer each.
    std::atomic<int> paused_{0};
    std::atomic<int> pending_pos_{-1};
    // What the thread last learnt; read by the registry's callers.
    std::atomic<int> length_{0};
    std::atomic<int> position_{0};
    std::atomic<int64_t> current_time_{0};  // timestamp (ms) of the last packet taken
    std::atomic<bool> has_current_time_{false};
    std::atomic<int> key_frames_{0};

    // Guards pending_abstime_ and abstime_text_; no path takes it twice.
    ACE_Thread_Mutex mutex_;
    std::string pending_abstime_;
    std::string abstime_text_;

    // Packets from the source into the decoder, the last five pictures in the loop's ring.
    DecodeLoop loop_{*this, kRingSlots};
    SharedScaler scaler_;

    // The player thread's own state.
    XComPtr<Ix_CodecStreamPlayer> stream_player_;
    int decoded_ = 0;
};
