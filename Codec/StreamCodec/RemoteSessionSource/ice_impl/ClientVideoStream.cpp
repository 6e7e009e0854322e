/*
 * Opens, controls and stops one remote video session by sending synchronous Ice calls to the
 * endpoint last set, while the packets come back through a callback servant. An opening call
 * registers the servant first, passes its identity to the server and stores the session id it gets
 * back; later control calls send that id. They all go through one wrapper that builds a proxy and
 * turns failures into -1, except the readiness probe, which handles failures itself so that it can
 * retry. The stop calls need the servant to be still registered, and give up both servant and id
 * whatever the server answers.
 */
#include "ClientVideoStream.h"

#include <chrono>
#include <thread>

#include <ace/Log_Msg.h>

#include "IceVideoApplication.h"
#include "Utils/SessionEndpoint.h"
#include "Utils/Platform.h"
#include "Utils/SliceConverters.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

ClientVideoStream::ClientVideoStream() = default;

// The servant check keeps a stream that was already stopped from being stopped at the server
// again. A stop sent from here can block for the invocation timeout and may still run the hook for
// unanswered calls, so whatever the hook uses must outlive this object.
ClientVideoStream::~ClientVideoStream()
{
    if (callback_.servant() && kind_ == 1)
        realstop();
    else if (callback_.servant() && kind_ == 2)
        record_stop();
    // A download's servant, or one a failed stop left behind.
    callback_.withdraw();
}

// Takes effect with the next call, since no proxy is kept. Set it before opening and leave it
// until the stop, or the stop goes to a server that does not know the session id.
void ClientVideoStream::set_endpoint(const std::string& host, int port)
{
    host_ = host;
    port_ = port;
}

N::SessionVideoV2Prx ClientVideoStream::session(bool bidir, int timeout_ms)
{
    const std::string text = session_endpoint::ProxyText(host_, port_);
    // Null rather than a throw: a refused endpoint will not improve, so the readiness probe gives
    // up on it at once, whereas it tries again after the Ice exceptions thrown below.
    if (text.empty())
    {
        ACE_ERROR((LM_ERROR, "%D Protocol_Ice371 refused endpoint (host:%s port:%d)\n", RedactUrlsInText(host_).c_str(),
                   port_));
        return N::SessionVideoV2Prx();
    }
    IceVideoApplication* app = IceVideoApplication::instance();
    Ice::CommunicatorPtr ic = app->communicator();
    if (!ic)
        throw Ice::CommunicatorDestroyedException(__FILE__, __LINE__);
    // uncheckedCast sends nothing, so an absent server shows up only when a connection or a
    // request is made.
    N::SessionVideoV2Prx prx = N::SessionVideoV2Prx::uncheckedCast(ic->stringToProxy(text));
    if (timeout_ms > 0)
        prx = prx->ice_invocationTimeout(timeout_ms);
    if (bidir)
    {
        Ice::ObjectAdapterPtr adapter = app->adapter();
        if (!adapter)
            throw Ice::ObjectAdapterDeactivatedException(__FILE__, __LINE__);
        // ice_getConnection connects if need be, so it can block or throw. The adapter has to be
        // on the connection before the opening request, because the server delivers packets back
        // over that same connection.
        prx->ice_getConnection()->setAdapter(adapter);
    }
    return prx;
}

// The result is the server's own return code, or -1 for a failure on the way, so callers cannot
// tell a -1 from the server from a failed call. session() runs inside the try as well, so a
// communicator that does not exist yet also ends as -1.
int ClientVideoStream::invoke(const char* name, const std::string& tag, bool bidir, int timeout_ms,
                              const std::function<int(const N::SessionVideoV2Prx&)>& call)
{
    try
    {
        N::SessionVideoV2Prx prx = session(bidir, timeout_ms);
        if (!prx)
            return -1;
        return call(prx);
    }
    catch (const Ice::TimeoutException& e)
    {
        ACE_ERROR(
            (LM_ERROR, "%D SessionVideoPrx->%s(%s) fail.reson:%s\n", name, RedactUrlsInText(tag).c_str(), e.what()));
        // Only timeouts reach the hook, so this handler must stay ahead of the one for
        // Ice::Exception, their base class. The hook must not throw: the handlers below do not
        // cover this one, and the destructor can lead here.
        if (unanswered_)
            unanswered_(name);
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->%s(%s) fail.reson:%s\n", name, RedactUrlsInText(tag).c_str(),
                   e.what()));
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->%s(%s) fail.reson:%s\n", name, RedactUrlsInText(tag).c_str(),
                   e.what()));
    }
    return -1;
}

bool ClientVideoStream::open_servant(bool keep_timestamps)
{
    std::string why;
    if (callback_.open(IceVideoApplication::instance()->adapter(), sink_, keep_timestamps, &why))
        return true;
    ACE_ERROR((LM_ERROR, "%D Protocol_Ice371 %s, stream not opened\n", why.c_str()));
    return false;
}

int ClientVideoStream::realdata_play(const N::StreamNetInfo& info)
{
    kind_ = 1;
    // The servant must exist before the request goes out: its identity is an argument, and packets
    // may arrive before realPlay returns. Passing false lets the servant stamp live packets from
    // its own clock.
    if (!open_servant(false))
        return -1;
    ACE_DEBUG((LM_INFO, "%D Protocol_Ice371 %s:%d sn:%s chann:%d\n", RedactUrlsInText(host_).c_str(), port_,
               RedactUrlsInText(info.channSn).c_str(), info.channel));
    std::string sid;
    // kDefaultTimeout is 0, so session() leaves the communicator's timeout in place; the shorter
    // control timeout does not apply to opening calls.
    int rc = invoke("realPlay", info.channSn, true, kDefaultTimeout, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->realPlay(info, callback_.identity(), sid, error);
    });
    if (rc < 0)
    {
        // Nothing runs at the server: no packet may reach the sink later.
        callback_.withdraw();
        return rc;
    }
    // Taken over only on success, which is any result of 0 or above.
    stream_id_ = sid;
    return rc;
}

int ClientVideoStream::realstop()
{
    ACE_DEBUG((LM_INFO, "%D ClientVideoStream::realstop(%s)\n", stream_id_.c_str()));
    if (!callback_.servant())
        return -1;
    // Detached before the request: this waits for deliveries running on other threads, and packets
    // that arrive while realStop is pending are then answered with -1.
    callback_.servant()->set_sink(nullptr);
    int rc = invoke("realStop", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->realStop(stream_id_, error);
    });
    // Done even when realStop failed, so a second realstop() returns -1 without sending anything.
    callback_.withdraw();
    stream_id_.clear();
    return rc;
}

int ClientVideoStream::ptz_control(int command, int stop_flag, int index, int speed, std::vector<int> params)
{
    if (!callback_.servant())
        return -1;
    N::IntSeq seq(params.begin(), params.end());
    return invoke("ptz_control", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->realPTZ(stream_id_, command, stop_flag, index, speed, seq, error);
    });
}

int ClientVideoStream::record_play(const StreamOpenParam& request, const RecordQueryParam& condition)
{
    kind_ = 2;
    // Recorded packets keep the timestamps the server sent, where realdata_play() has them
    // replaced.
    if (!open_servant(true))
        return -1;
    ACE_DEBUG((LM_INFO, "%D Protocol_Ice371 record_play sn:%s (%s-%s)\n", RedactUrlsInText(request.chann_sn).c_str(),
               EscapeForLog(condition.start_time).c_str(), EscapeForLog(condition.end_time).c_str()));
    const N::StreamNetInfo info = slice::ToStreamNetInfo(request);
    const N::RecordConditionInfo cond = slice::ToRecordConditionInfo(condition);
    std::string sid;
    int rc = invoke("recordPlay", request.chann_sn, true, kDefaultTimeout, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->recordPlay(info, cond, callback_.identity(), sid, error);
    });
    if (rc < 0)
    {
        callback_.withdraw();
        return rc;
    }
    stream_id_ = sid;
    return rc;
}

// Does not check for a servant: before any stream is opened the request goes out with an empty id,
// and the server decides the result. With bidir true the adapter is set again, so callbacks can
// also be dispatched if Ice had to make a new connection.
int ClientVideoStream::record_pause()
{
    return invoke("recordPause", stream_id_, true, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->recordPause(stream_id_, error);
    });
}

int ClientVideoStream::record_resume()
{
    return invoke("recordResume", stream_id_, true, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->recordResume(stream_id_, error);
    });
}

int ClientVideoStream::record_slow()
{
    return 0;
}

int ClientVideoStream::record_fast()
{
    return 0;
}

int ClientVideoStream::record_stop()
{
    ACE_DEBUG((LM_INFO, "%D ClientVideoStream::record_stop(%s)\n", stream_id_.c_str()));
    if (!callback_.servant())
        return -1;
    // Dropping the sink waits until no delivery is inside it, so the servant can be withdrawn
    // as soon as the server has answered; there is nothing left to wait for.
    callback_.servant()->set_sink(nullptr);
    int rc = invoke("recordStop", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->recordStop(stream_id_, error);
    });
    callback_.withdraw();
    stream_id_.clear();
    return rc;
}

int ClientVideoStream::record_getlength()
{
    Ice::Long length = 0;
    // The length comes back as an out argument, so the 0 returned by the lambda only says that the
    // call got through. A failed call yields -1, which is passed on in place of a length.
    int rc = invoke("record_getlength", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        prx->recordGetLength(stream_id_, length, error);
        return 0;
    });
    return rc < 0 ? rc : static_cast<int>(length);
}

int ClientVideoStream::record_getpos()
{
    Ice::Long pos = 0;
    int rc = invoke("record_getpos", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        prx->recordGetPos(stream_id_, pos, error);
        return 0;
    });
    return rc < 0 ? rc : static_cast<int>(pos);
}

int ClientVideoStream::record_setpos(int pos)
{
    return invoke("record_setpos", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->recordSetPos(stream_id_, static_cast<Ice::Long>(pos), error);
    });
}

int ClientVideoStream::record_set_abstime(std::string abstime)
{
    return invoke("record_set_abstime", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->recordSetAbstime(stream_id_, abstime, error);
    });
}

int ClientVideoStream::record_get_abstime(std::string* abstime)
{
    return invoke("record_get_abstime", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        std::string text;
        int rc = prx->recordGetAbstime(stream_id_, text, error);
        // Written whatever rc says, but left untouched when the call itself fails, because the
        // exception skips this line.
        if (abstime)
            *abstime = text;
        return rc;
    });
}

int ClientVideoStream::query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                                    std::vector<RecordFileInfo>* out)
{
    const N::StreamNetInfo info = slice::ToStreamNetInfo(request);
    const N::RecordConditionInfo cond = slice::ToRecordConditionInfo(condition);
    return invoke("query_record", request.chann_sn, false, kDefaultTimeout, [&](const N::SessionVideoV2Prx& prx) {
        N::RecordResultInfoSeq records;
        N::Error error;
        int rc = prx->queryRecord(info, cond, records, error);
        // Runs before rc is looked at, so records that come with a negative result are still
        // handed to the converter.
        slice::AppendRecordFiles(records, out);
        return rc;
    });
}

int ClientVideoStream::start_download(const StreamOpenParam& request, const RecordQueryParam& condition)
{
    if (!open_servant(true))
        return -1;
    ACE_DEBUG((LM_INFO, "%D Protocol_Ice371 start_download sn:%s (%s-%s)\n", RedactUrlsInText(request.chann_sn).c_str(),
               EscapeForLog(condition.start_time).c_str(), EscapeForLog(condition.end_time).c_str()));
    const N::StreamNetInfo info = slice::ToStreamNetInfo(request);
    const N::RecordConditionInfo cond = slice::ToRecordConditionInfo(condition);
    std::string sid;
    int rc = invoke("downloadStart", request.chann_sn, true, kDefaultTimeout, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->downloadStart(info, cond, callback_.identity(), sid, error);
    });
    if (rc < 0)
    {
        // As with the other opening calls, a refused request must not leave a servant that could
        // still feed the sink.
        callback_.withdraw();
        return rc;
    }
    stream_id_ = sid;
    return rc;
}

int ClientVideoStream::download_progress(int* percent)
{
    return invoke("downloadProgress", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        Ice::Int progress = 0;
        int rc = prx->downloadProgress(stream_id_, 0, progress, error);
        // A caller that ignores the result should preset *percent, since a failed call never gets
        // here.
        if (percent)
            *percent = progress;
        return rc;
    });
}

int ClientVideoStream::stop_download()
{
    ACE_DEBUG((LM_INFO, "%D ClientVideoStream::stop_download(%s)\n", stream_id_.c_str()));
    if (!callback_.servant())
        return -1;
    // Withdrawn before the request, not after it as in realstop(), so a slow or failing
    // downloadStop cannot keep the servant registered.
    callback_.withdraw();
    int rc = invoke("downloadStop", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        return prx->downloadStop(stream_id_, error);
    });
    stream_id_.clear();
    return rc;
}

int ClientVideoStream::get_last_error(int* code, std::string* text)
{
    return invoke("getLastError", stream_id_, false, control_timeout_ms_, [&](const N::SessionVideoV2Prx& prx) {
        N::Error error;
        error.code = 0;
        int rc = prx->getLastError(stream_id_, error);
        if (code)
            *code = error.code;
        if (text)
            *text = error.message;
        return rc;
    });
}

// Each round sleeps, checks the clock, then the child's state, and only then sends a heartbeat.
// The sleeps alone add up to 800 * 10 ms = 8 s; the clock check ends the wait in fewer rounds when
// heartbeats take time.
int ClientVideoStream::WaitStreamServer(ChildState (*state_of)(const StreamProcess&), const StreamProcess& child)
{
    const uint64_t start = MonotonicMs();
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt)
    {
        os::Sleep(kProbeIntervalMs);
        // Signed on purpose: after 8005 ms this gives -5 and ends the wait, where unsigned
        // arithmetic would wrap to a huge value.
        const int64_t remaining = static_cast<int64_t>(kProbeLimitMs) - static_cast<int64_t>(MonotonicMs() - start);
        if (remaining <= 0)
            return -1;
        const ChildState state = state_of ? state_of(child) : kChildListening;
        if (state == kChildEnded)
        {
            ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->heartbeat( ) fail.reson:the stream process has ended\n"));
            return -1;
        }
        if (state == kChildStarting)
        {
            // A child loading its libraries is the normal case: said once, not every 10 ms.
            if (attempt == 0)
                ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->heartbeat( ) fail.reson:not listening yet\n"));
            continue;
        }
        try
        {
            // The attempt is cut to the time left: with 300 ms remaining it gets 300, not 1000.
            // The value is at least 1 here, so session() always applies it.
            N::SessionVideoV2Prx prx = session(true, static_cast<int>(std::min<int64_t>(remaining, kProbeAttemptMs)));
            if (!prx)
                return -1;
            // Any completed heartbeat ends the wait, even one with a negative result; only Ice
            // exceptions lead to another round.
            return prx->heartbeat("", "ice371");
        }
        catch (const Ice::Exception& e)
        {
            if (attempt < kProbeLoggedAttempts)
                ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->heartbeat( ) fail.reson:%s\n", e.what()));
        }
    }
    return -1;
}
