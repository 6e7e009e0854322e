// The client of one remote video session on a SessionVideoV2 server (the child stream process
// or an outside video service). Makes a new proxy for every call, turns every Ice failure into
// a log line and -1, and owns the callback servant of the stream it opened.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Ice/Ice.h>
#include <IceSessionVideoV2.h>

#include "Utils/IceStreamCallbackImpl.h"
#include "StreamProcessStart.h"
#include "Utils/CodecSink.h"
#include "Utils/StreamRecords.h"

class ClientVideoStream final
{
public:
    // Every call carries the communicator's invocation timeout (Ice.Default.InvocationTimeout,
    // never unbounded, see IceVideoApplication); a readiness attempt at most this long (ms).
    enum { kDefaultTimeout = 0, kProbeAttemptMs = 1000 };
    // Readiness of a fresh child: every 10 ms (a probe that finds no listener costs one look
    // at /proc), at most 8 s in all; the first ten failures are logged.
    enum { kProbeAttempts = 800, kProbeIntervalMs = 10, kProbeLimitMs = 8000, kProbeLoggedAttempts = 10 };

    ClientVideoStream();
    // Stops a live or recorded stream that still has its servant, and withdraws any servant
    // still held, so no packet reaches the sink once the destructor returns.
    ~ClientVideoStream();

    void set_endpoint(const std::string& host, int port);
    void set_sink(ICodecSink* sink) { sink_ = sink; }
    // The invocation timeout (ms, above 0) of every call but the opening ones; 0 keeps the
    // communicator's. For a child of our own, which answers them at once when it works.
    void set_control_timeout(int ms) { control_timeout_ms_ = ms; }
    // Called (with the operation's name) when a call timed out: the server has stopped
    // answering. Empty: nothing but the log line and -1.
    void set_unanswered(std::function<void(const char*)> hook) { unanswered_ = std::move(hook); }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    int kind() const { return kind_; }
    const std::string& stream_id() const { return stream_id_; }
    bool has_servant() const { return callback_.servant() != nullptr; }

    int realdata_play(const N::StreamNetInfo& info);
    int realstop();
    int ptz_control(int command, int stop_flag, int index, int speed, std::vector<int> params);

    int record_play(const StreamOpenParam& request, const RecordQueryParam& condition);
    int record_pause();
    int record_resume();
    int record_slow();
    int record_fast();
    int record_stop();
    int record_getlength();
    int record_getpos();
    int record_setpos(int pos);
    int record_set_abstime(std::string abstime);
    int record_get_abstime(std::string* abstime);
    int query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                     std::vector<RecordFileInfo>* out);
    int start_download(const StreamOpenParam& request, const RecordQueryParam& condition);
    int download_progress(int* percent);
    int stop_download();
    int get_last_error(int* code, std::string* text);

    // Readiness of a freshly started child: heartbeat until one completes; its result, or -1
    // when the limits pass or `state_of(child)` says the child has ended. While it says the
    // child does not hold its port yet, nothing is sent (another process may). Without
    // `state_of` the server is taken to be listening.
    int WaitStreamServer(ChildState (*state_of)(const StreamProcess&) = nullptr,
                         const StreamProcess& child = StreamProcess());

private:
    ClientVideoStream(const ClientVideoStream&) = delete;
    ClientVideoStream& operator=(const ClientVideoStream&) = delete;

    // The session proxy for host:port (with `timeout_ms` above 0 as its invocation timeout);
    // with `bidir` the callback adapter is set on its connection. Null (after a log line) when the endpoint fails the
    // checks; Ice failures are thrown.
    N::SessionVideoV2Prx session(bool bidir, int timeout_ms);

    // Runs `call` on a fresh proxy; Ice failures become a log line naming `name` and -1.
    int invoke(const char* name, const std::string& tag, bool bidir, int timeout_ms,
               const std::function<int(const N::SessionVideoV2Prx&)>& call);

    // Registers a new servant under a new identity (withdrawing an earlier one first).
    bool open_servant(bool keep_timestamps);

    int kind_ = 0;
    std::string host_;
    int port_ = 0;
    std::string stream_id_;
    ICodecSink* sink_ = nullptr;
    StreamCallbackRegistration callback_;
    int control_timeout_ms_ = kDefaultTimeout;
    std::function<void(const char*)> unanswered_;
};
