// The RTMP stream source (protocol 20005): live streams only, one reading task at a time.
#pragma once

#include <memory>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/Cx_Object.h"

// A forward declaration is enough for the unique_ptr member as long as the constructor and
// destructor are defined where the full type is known.
class StreamRtmp_Task;

// Construction and destruction are protected, so other code cannot create or delete an adapter
// directly; the module's class table names the class instead.
class Cx_StreamProtocolAdapter_Protocol_RTMP : public Ix_StreamProtocolAdapter
{
    X_CLASS_BEGIN(Cx_StreamProtocolAdapter_Protocol_RTMP)
        X_INTERFACE(Ix_StreamProtocolAdapter)
    X_CLASS_END()

protected:
    Cx_StreamProtocolAdapter_Protocol_RTMP();
    ~Cx_StreamProtocolAdapter_Protocol_RTMP() override;

public:
    int set_callback(ICodecSink* sink) override;
    int set_parameter(std::string key, std::string value) override;
    int get_last_error(int* code, std::string* text) override;
    // Returns 0 once the reading thread has started and -1 if the URL is refused or opening fails.
    // It replaces any stream already running.
    int realdata_play(const StreamOpenParam& request) override;
    // Waits for the reading thread to end, so no frame reaches the sink after it returns.
    int realstop() override;
    int make_key_frame() override;
    int ptz_control(int command, int stop_flag, int index, int speed, std::vector<int> extra) override;
    int record_play(const StreamOpenParam& request, const RecordQueryParam& range) override;
    int record_pause() override;
    int record_resume() override;
    int record_slow() override;
    int record_fast() override;
    int record_stop() override;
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

private:
    // Borrowed, not owned: it must outlive the running task. With null the stream is still read,
    // but its frames are dropped.
    ICodecSink* sink_ = nullptr;
    // Null until the first URL with an rtmp scheme; kept after realstop().
    std::unique_ptr<StreamRtmp_Task> task_;
};
