// The interface every stream-source plug-in implements. MediaPipeline's stream player creates
// one source object per opening call and forwards its own operations to it; the slot order below
// is shared by every module, so new operations may only ever be appended.
#pragma once

#include <string>
#include <vector>

#include "DadiveR3/Ix_Object.h"
#include "Utils/CodecSink.h"
#include "Utils/StreamRecords.h"

class Ix_StreamProtocolAdapter : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_StreamProtocolAdapter)

    // Kept by the source; all stream data of later opening calls goes to this sink (kind 1,
    // StreamHeader1 first, then one frame per call, one at a time and in stream order).
    virtual int set_callback(ICodecSink* sink) = 0;
    virtual int set_parameter(std::string key, std::string value) = 0;
    // The caller has already set *code to 0.
    virtual int get_last_error(int* code, std::string* text) = 0;

    // Live delivery: 0 means frames follow on the source's threads, negative means no stream.
    virtual int realdata_play(const StreamOpenParam& request) = 0;
    virtual int realstop() = 0;
    virtual int make_key_frame() = 0;
    virtual int ptz_control(int command, int stop_flag, int index, int speed,
                            std::vector<int> extra) = 0;

    // Playback of recordings; same delivery and result rules as realdata_play.
    virtual int record_play(const StreamOpenParam& request, const RecordQueryParam& range) = 0;
    virtual int record_pause() = 0;
    virtual int record_resume() = 0;
    virtual int record_slow() = 0;
    virtual int record_fast() = 0;
    virtual int record_stop() = 0;
    virtual int record_getlength() = 0;  // milliseconds, or negative
    virtual int record_getpos() = 0;
    virtual int record_setpos(int position) = 0;
    virtual int record_set_abstime(std::string time) = 0;  // "YYYY-MM-DD hh:mm:ss"
    virtual int record_get_abstime(std::string* time) = 0;

    // Called without a preceding set_callback.
    virtual int query_record(const StreamOpenParam& request, const RecordQueryParam& range,
                             std::vector<RecordFileInfo>* found) = 0;
    virtual int start_download(const StreamOpenParam& request, const RecordQueryParam& range,
                               std::string file_path) = 0;
    virtual int download_progress(int* percent, int reserved) = 0;
    virtual int stop_download() = 0;
};
