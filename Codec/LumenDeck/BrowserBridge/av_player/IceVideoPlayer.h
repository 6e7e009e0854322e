// BrowserBridge's client of a SessionVideoV2 server for recorded video and downloads, asked of
// the server at the request's own ipaddr and port. The service uses one of its calls, the
// record list of a record query; recorded playback and its control go through MediaPipeline's
// stream player.
//
// A new proxy for every call; every call is bounded by the client's invocation time-out, and
// every Ice failure becomes one log line "SessionVideoPrx-><name>(...) fail.reson:..." and -1.
// An opening call (record_play, start_download) registers a StreamCallback servant under
// {UUID, "callback"} on the Ice web application's adapter and sets that adapter on the call's
// connection, so the server pushes the stream's packets back over it to the client's sink.
// One thread uses a client at a time; the servant is called on Ice's dispatch threads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Ice/Ice.h>
#include <IceSessionVideoV2.h>

#include "Utils/CodecSink.h"
#include "Utils/IceStreamCallbackImpl.h"
#include "Utils/StreamRecords.h"

// What the recorded player needs for a record query: the recordings in a range.
class RecordQueryClient
{
public:
    virtual ~RecordQueryClient() {}
    // Appends every recording found to *found; 0 on success, negative on failure (a refused
    // endpoint, an Ice failure or time-out, or the server's own negative result).
    virtual int query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                             std::vector<RecordFileInfo>* found) = 0;
};

class IceVideoPlayer : public RecordQueryClient
{
public:
    // `communicator` gives the communicator to call through and `adapter` the object adapter
    // that carries the callback servants (both asked only once the endpoint has passed its
    // checks; without an adapter the opening calls fail). `timeout_ms` bounds every call (Ice's
    // invocation time-out; 0 leaves the communicator's own); connecting is bounded by the
    // communicator's settings.
    typedef std::function<Ice::CommunicatorPtr()> Communicator;
    typedef std::function<Ice::ObjectAdapterPtr()> Adapter;
    IceVideoPlayer(Communicator communicator, int timeout_ms, Adapter adapter = Adapter());
    // With a servant still held: drops its sink (no packet reaches the sink once the destructor
    // has returned), ends the stream with realStop and withdraws the servant.
    ~IceVideoPlayer() override;

    // The sink that the servants of later opening calls hand the packets to (borrowed; null,
    // the default, refuses every packet with -1, which makes the server stop sending). Given
    // to the servant of the open stream too; dropping it waits for a delivery inside it.
    void set_sink(ICodecSink* sink);

    // Opening calls on the request's ipaddr and port (checked before they go into the proxy
    // string): recordPlay / downloadStart with a new callback identity; the server's
    // timestamps are kept. A failed call withdraws its servant again.
    virtual int record_play(const StreamOpenParam& request, const RecordQueryParam& condition);
    // Calls on the stored endpoint and stream id (empty before an opening call and after a
    // stop; without an endpoint nothing is sent and the answer is -1).
    virtual int record_pause();
    virtual int record_resume();
    virtual int record_slow();  // 0, nothing sent
    virtual int record_fast();  // 0, nothing sent
    // realStop on the stream and the servant withdrawn; -1 without a servant (nothing sent).
    virtual int record_stop();
    // The length / position (narrowed to int), or the negative result of a failed call.
    virtual int record_getlength();
    virtual int record_getpos();
    virtual int record_setpos(int pos);
    virtual int record_set_abstime(std::string abstime);
    virtual int record_get_abstime(std::string* abstime);
    // queryRecord on "sess_video_v2" at the request's ipaddr and port. Failures are logged
    // "SessionVideoPrx->query_record(...)".
    int query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                     std::vector<RecordFileInfo>* found) override;
    virtual int start_download(const StreamOpenParam& request, const RecordQueryParam& condition);
    virtual int download_progress(int* percent);
    // The servant withdrawn, then downloadStop; -1 without a servant (nothing sent).
    virtual int stop_download();

    const std::string& stream_id() const { return stream_id_; }
    bool has_servant() const { return callback_.servant() != nullptr; }
    const Ice::Identity& callback_id() const { return callback_.identity(); }

private:
    IceVideoPlayer(const IceVideoPlayer&) = delete;
    IceVideoPlayer& operator=(const IceVideoPlayer&) = delete;

    typedef IceProxy::N::SessionVideoV2 Session;
    typedef std::function<int(Session&)> Call;

    // "sess_video_v2:tcp -h <host> -p <port>", or empty (after a log line naming `name`) when
    // the stored endpoint fails the checks.
    std::string proxy_text(const char* name) const;
    // Runs `call` on a fresh proxy of host:port (the callback adapter set on its connection
    // with `bidir`); a refused endpoint and every failure become a log line naming `name`
    // (with `tag`) and -1.
    int invoke(const char* name, const std::string& tag, bool bidir, const Call& call);
    // A call on the stream id whose only out-parameter is the error.
    int stream_call(const char* name, bool bidir,
                    Ice::Int (Session::*op)(const std::string&, N::Error&, const Ice::Context&));
    // An opening call (recordPlay, downloadStart) on the request's endpoint: a new servant under
    // a new identity (an earlier one withdrawn first), the call, and on failure the servant
    // withdrawn again.
    typedef Ice::Int (Session::*OpenOp)(const N::StreamNetInfo&, const N::RecordConditionInfo&, const Ice::Identity&,
                                        std::string&, N::Error&, const Ice::Context&);
    int open_stream(const char* name, const StreamOpenParam& request, const RecordQueryParam& condition, OpenOp op);

    Communicator communicator_;
    Adapter adapter_;
    int timeout_ms_;
    std::string host_;
    int port_ = 0;
    std::string stream_id_;
    ICodecSink* sink_ = nullptr;
    StreamCallbackRegistration callback_;
};
