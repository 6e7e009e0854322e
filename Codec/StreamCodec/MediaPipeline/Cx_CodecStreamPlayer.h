// The stream player: a facade over one stream source, chosen anew by each opening call.
#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ace/Thread_Mutex.h>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/Cx_Object.h"
#include "DadiveR3/XComPtr.h"
#include "PlayerTimestamps.h"

class Cx_CodecStreamPlayer : public Ix_CodecStreamPlayer
{
    X_CLASS_BEGIN(Cx_CodecStreamPlayer)
        X_INTERFACE(Ix_CodecStreamPlayer)
    X_CLASS_END()

public:
    // The sink the player gives its source: restamps live packets and hands every packet on
    // to the caller's sink, on the source's thread.
    class StreamPlayerCallback : public ICodecSink
    {
    public:
        explicit StreamPlayerCallback(Cx_CodecStreamPlayer* player);
        int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;
        void set_sink(ICodecSink* sink) { sink_ = sink; }
        ICodecSink* get_sink() { return sink_; }
        int timestamp_strategy() const { return timestamps_.strategy(); }

    private:
        void log_packet(int kind, int len, const FrameInfo* info);

        ICodecSink* sink_ = nullptr;
        Cx_CodecStreamPlayer* player_;
        int count_ = 0;
        PlayerTimestamps timestamps_;
    };

protected:
    Cx_CodecStreamPlayer();
    ~Cx_CodecStreamPlayer() override;

public:
    int set_stream_strategy(int strategy) override;
    int set_callback(ICodecSink* sink) override;
    int set_parameter(std::string key, std::string value) override;
    int get_last_error(int* code, std::string* text) override;
    int realdata_play(int reserved, const StreamOpenParam& request) override;
    int realstop() override;
    int make_key_frame() override;
    int ptz_control(int command, int stop_flag, int index, int speed, std::vector<int> extra) override;
    int record_play(int reserved, const StreamOpenParam& request, const RecordQueryParam& range) override;
    int record_pause() override;
    int record_resume() override;
    int record_slow() override;
    int record_fast() override;
    int record_stop() override;
    int record_hold() override;
    int record_getlength() override;
    int record_getpos() override;
    int record_setpos(int position) override;
    int record_set_abstime(std::string time) override;
    int record_get_abstime(std::string* time) override;
    int query_record(const StreamOpenParam& request, const RecordQueryParam& range,
                     std::vector<RecordFileInfo>* found) override;
    int start_download(const StreamOpenParam& request, const RecordQueryParam& range,
                       std::string file_path) override;
    int download_progress(int* percent, int reserved) override;
    int stop_download() override;
    int set_label(std::string text, int which) override;
    int start_dump(std::string path) override;
    int stop_dump() override;
    int get_frame_counters(int* first, int* second) override;

private:
    enum Mode { kModeLive = 0, kModePlayback = 1 };

    // Steps shared by the four opening calls: routing, then a fresh source; -1 (logged)
    // when no source came out of it.
    int open_source(const StreamOpenParam& request, int mode);
    void log_opening(const char* operation, const StreamOpenParam& request,
                     const RecordQueryParam* range, int result) const;

    int stream_strategy_;
    std::map<std::string, std::string> parameters_;
    XComPtr<Ix_StreamProtocolAdapter> source_;
    StreamOpenParam routed_;
    RecordQueryParam record_query_;
    int effective_protocol_ = 0;
    std::atomic<int> mode_{kModeLive};  // read by the source's thread
    float speed_ = 1.0f;
    std::atomic<int32_t> last_source_timestamp_{0};  // written by the source's thread
    int32_t frame_counters_[2] = {0, 0};
    FILE* dump_ = nullptr;
    std::string label_;
    bool held_ = false;
    ACE_Thread_Mutex hold_lock_;
    StreamPlayerCallback callback_;
};
