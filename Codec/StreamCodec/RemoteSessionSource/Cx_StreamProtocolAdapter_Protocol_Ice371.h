// The stream source for protocol 20006: plays a stream from a SessionVideoV2 server over Ice.
// The server is named by the request's cascade URL (or its ipaddr and port); cascade type
// 20007 first starts a child stream process on a free local port and plays through it.
#pragma once

#include <memory>
#include <string>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/Cx_Object.h"
#include "StreamProcessStart.h"

class ClientVideoStream;

class Cx_StreamProtocolAdapter_Protocol_Ice371 : public Ix_StreamProtocolAdapter
{
    X_CLASS_BEGIN(Cx_StreamProtocolAdapter_Protocol_Ice371)
        X_INTERFACE(Ix_StreamProtocolAdapter)
    X_CLASS_END()

protected:
    Cx_StreamProtocolAdapter_Protocol_Ice371();
    ~Cx_StreamProtocolAdapter_Protocol_Ice371() override;

public:
    int set_callback(ICodecSink* sink) override;
    int set_parameter(std::string key, std::string value) override;
    int get_last_error(int* code, std::string* text) override;
    int realdata_play(const StreamOpenParam& request) override;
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

    // Waits for the process's callback adapter: 400 checks, 20 ms apart.
    enum { kReadyChecks = 400, kReadyPollMs = 20 };
    // Starts of a child whose port was taken before it could bind it.
    enum { kChildStarts = 5 };
    // How long our own child may take to answer a call other than an opening one; one that
    // does not answer in time (stopped, hung) is killed.
    enum { kChildControlTimeoutMs = 8000 };

private:
    // The first steps of the four opening calls: the endpoint (session_endpoint::Resolve),
    // the child for cascade type 20007, the client's sink and endpoint. 0, or -1 when the
    // child did not become ready.
    int resolve(const StreamOpenParam& request, bool live);
    // Starts `program` on a free port and waits until it answers; 0, or -1.
    int start_child(const std::string& program);
    // Takes `child` (ready) as this adapter's: bounded control calls, killed when one goes unanswered.
    void adopt_child(const StreamProcess& child);
    // Kills the child now (it stopped answering `call`) and forgets it.
    void end_child(const char* call);

    std::string host_;
    int port_ = 0;
    int cascade_type_ = 0;
    std::unique_ptr<ClientVideoStream> stream_;
    StreamProcess child_;  // the child this adapter started, if any
    ICodecSink* sink_ = nullptr;
};
