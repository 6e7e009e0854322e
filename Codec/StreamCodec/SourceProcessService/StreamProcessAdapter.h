// The one stream of the child stream process. Owns MediaPipeline's stream player (direct, so
// the request's own source plays here), is its sink and pushes every packet to the parent
// with one synchronous StreamCallback.realdata call, so the parent's sink paces the source.
// Its watchdog ends the process once the stream is over or the parent has gone quiet.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <IceSessionVideoV2.h>
#include <ace/Task.h>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/CodecSink.h"
#include "Utils/StreamRecords.h"

class StreamProcessAdapter : public ACE_Task_Base, public ICodecSink
{
public:
    // Why the process ends (0 while the stream may run).
    enum StopCode
    {
        kStopNone = 0,
        kStopRefused = -1,   // the parent answered a packet with a negative verdict
        kStopFailed = -2,    // a delivery failed (connection lost, servant gone, no callback)
        kStopRealstop = -3,  // realStop, downloadStop
        kStopQuery = -5,     // the record query was answered
    };
    enum
    {
        kCheckIntervalMs = 100,
        kEndDelayMs = 500,
        kSilenceLimitMs = 7000,  // without a successful delivery (from the start or the opening call until the first)
    };

    // The process's adapter; the first call creates the player and starts the watchdog.
    static StreamProcessAdapter* instance();

    int realdata_play(StreamOpenParam request, N::StreamCallbackPrx cb);
    int realstop(std::string stream_id);
    int ptz_control(std::string stream_id, int command, int stop_flag, int index, int speed,
                    std::vector<int> params);

    virtual int record_play(const StreamOpenParam& request, const RecordQueryParam& condition,
                            N::StreamCallbackPrx cb);
    virtual int record_pause();
    virtual int record_resume();
    virtual int record_slow();
    virtual int record_fast();
    virtual int record_stop();
    virtual int record_getlength();
    virtual int record_getpos();
    virtual int record_setpos(int pos);
    virtual int record_set_abstime(std::string abstime);
    virtual int record_get_abstime(std::string* abstime);
    virtual int query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                             std::vector<RecordFileInfo>* out);
    virtual int get_last_error(int* code, std::string* text);
    // A download plays like a recorded stream: its packets go to the parent, which writes them.
    virtual int start_download(const StreamOpenParam& request, const RecordQueryParam& condition,
                               N::StreamCallbackPrx cb);
    virtual int download_progress(int* percent);
    virtual int stop_download();

    // The delivery of one packet to the parent (called on the source's threads).
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;

    // The watchdog.
    int svc() override;

    int stop_code() const { return stop_code_.load(); }

private:
    StreamProcessAdapter();

    // One child serves one opening call; false (after a log line) for every later one.
    bool claim_opening(const char* operation);
    N::StreamCallbackPrx callback();
    void set_callback(const N::StreamCallbackPrx& cb);
    bool has_player(const char* operation) const;

    std::mutex mutex_;  // pending_abstime_, callback_
    std::string pending_abstime_;
    N::StreamCallbackPrx callback_;
    std::atomic<int> stop_code_{kStopNone};
    std::atomic<int> count_{0};
    std::atomic<uint64_t> last_delivery_ms_;
    std::atomic<bool> opened_{false};
    const std::string stream_id_;  // always empty: the child serves one stream
    XComPtr<Ix_CodecStreamPlayer> player_;
};
