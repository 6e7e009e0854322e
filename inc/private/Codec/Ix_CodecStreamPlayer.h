// MediaPipeline's stream player: one per stream. It chooses a stream-source plug-in by protocol
// number and stream strategy on each opening call (realdata_play, record_play, query_record,
// start_download) and forwards every later control call to that source. The slot order is
// shared by every module, so new operations may only ever be appended.
#pragma once

#include <string>
#include <vector>

#include "DadiveR3/Ix_Object.h"
#include "Utils/CodecSink.h"
#include "Utils/StreamRecords.h"

// Stream strategies of set_stream_strategy and [SETTING] stream_strategy.
enum StreamStrategy
{
    STREAM_STRATEGY_DIRECT = 0,  // the request's protocol (or its cascade type) as it is
    STREAM_STRATEGY_ALL = 1,     // everything through the child stream process (default)
    STREAM_STRATEGY_DAHUA = 2,   // only Dahua requests through the child stream process
};

class Ix_CodecStreamPlayer : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecStreamPlayer)

    virtual int set_stream_strategy(int strategy) = 0;
    // Every frame of later opening calls reaches this sink (borrowed, kept alive by the caller).
    virtual int set_callback(ICodecSink* sink) = 0;
    // Pushed to the source, in key order, before each live play.
    virtual int set_parameter(std::string key, std::string value) = 0;
    virtual int get_last_error(int* code, std::string* text) = 0;

    virtual int realdata_play(int reserved, const StreamOpenParam& request) = 0;
    virtual int realstop() = 0;
    virtual int make_key_frame() = 0;
    virtual int ptz_control(int command, int stop_flag, int index, int speed,
                            std::vector<int> extra) = 0;

    virtual int record_play(int reserved, const StreamOpenParam& request,
                            const RecordQueryParam& range) = 0;
    virtual int record_pause() = 0;
    virtual int record_resume() = 0;
    virtual int record_slow() = 0;
    virtual int record_fast() = 0;
    virtual int record_stop() = 0;
    virtual int record_hold() = 0;
    virtual int record_getlength() = 0;  // milliseconds, or negative
    virtual int record_getpos() = 0;     // low 32 bits of the last source timestamp
    virtual int record_setpos(int position) = 0;
    virtual int record_set_abstime(std::string time) = 0;  // "YYYY-MM-DD hh:mm:ss"
    virtual int record_get_abstime(std::string* time) = 0;

    virtual int query_record(const StreamOpenParam& request, const RecordQueryParam& range,
                             std::vector<RecordFileInfo>* found) = 0;
    virtual int start_download(const StreamOpenParam& request, const RecordQueryParam& range,
                               std::string file_path) = 0;
    virtual int download_progress(int* percent, int reserved) = 0;
    virtual int stop_download() = 0;

    virtual int set_label(std::string text, int which) = 0;
    virtual int start_dump(std::string path) = 0;
    virtual int stop_dump() = 0;
    virtual int get_frame_counters(int* first, int* second) = 0;
};
