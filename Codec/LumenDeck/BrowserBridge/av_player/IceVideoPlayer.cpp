#include "IceVideoPlayer.h"

#include <exception>

#include <ace/Log_Msg.h>

#include "Utils/SessionEndpoint.h"
#include "Utils/SliceConverters.h"
#include "Utils/TextUtils.h"

IceVideoPlayer::IceVideoPlayer(Communicator communicator, int timeout_ms, Adapter adapter)
    : communicator_(std::move(communicator)), adapter_(std::move(adapter)), timeout_ms_(timeout_ms)
{
}

IceVideoPlayer::~IceVideoPlayer()
{
    if (!callback_.servant())
        return;
    ACE_DEBUG((LM_INFO, "%D IceVideoPlayer::realstop(%s)\n", EscapeForLog(stream_id_).c_str()));
    // The sink first: once it is dropped no packet reaches it, whatever the server still sends.
    callback_.servant()->set_sink(nullptr);
    stream_call("realStop", false, &Session::realStop);
    callback_.withdraw();
    stream_id_.clear();
}

void IceVideoPlayer::set_sink(ICodecSink* sink)
{
    sink_ = sink;
    if (callback_.servant())
        callback_.servant()->set_sink(sink);
}

std::string IceVideoPlayer::proxy_text(const char* name) const
{
    const std::string text = session_endpoint::ProxyText(host_, port_);
    if (text.empty())
        ACE_ERROR((LM_ERROR, "%D IceVideoPlayer %s refused endpoint (host:%s port:%d)\n", name,
                   RedactUrlsInText(host_).c_str(), port_));
    return text;
}

int IceVideoPlayer::invoke(const char* name, const std::string& tag, bool bidir, const Call& call)
{
    const std::string text = proxy_text(name);
    if (text.empty())
        return -1;
    const std::string shown = RedactUrlsInText(tag);
    try
    {
        Ice::CommunicatorPtr communicator = communicator_ ? communicator_() : Ice::CommunicatorPtr();
        if (!communicator)
        {
            ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->%s(%s) fail.reson:no Ice communicator\n", name, shown.c_str()));
            return -1;
        }
        N::SessionVideoV2Prx prx = N::SessionVideoV2Prx::uncheckedCast(communicator->stringToProxy(text));
        if (timeout_ms_ > 0)
            prx = prx->ice_invocationTimeout(timeout_ms_);
        if (bidir)
        {
            Ice::ObjectAdapterPtr adapter = adapter_ ? adapter_() : Ice::ObjectAdapterPtr();
            if (!adapter)
            {
                ACE_ERROR(
                    (LM_ERROR, "%D SessionVideoPrx->%s(%s) fail.reson:no callback adapter\n", name, shown.c_str()));
                return -1;
            }
            prx->ice_getConnection()->setAdapter(adapter);
        }
        return call(*prx);
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->%s(%s) fail.reson:%s\n", name, shown.c_str(), e.what()));
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->%s(%s) fail.reson:%s\n", name, shown.c_str(), e.what()));
    }
    return -1;
}

int IceVideoPlayer::stream_call(const char* name, bool bidir,
                                Ice::Int (Session::*op)(const std::string&, N::Error&, const Ice::Context&))
{
    return invoke(name, stream_id_, bidir, [&](Session& session) {
        N::Error error = N::Error();
        return (session.*op)(stream_id_, error, Ice::noExplicitContext);
    });
}

int IceVideoPlayer::open_stream(const char* name, const StreamOpenParam& request, const RecordQueryParam& condition,
                                OpenOp op)
{
    host_ = request.ipaddr;
    port_ = request.port;
    // A second opening call without a stop: the earlier servant goes, so the earlier stream's
    // packets are refused and its server stops sending them.
    callback_.withdraw();
    stream_id_.clear();
    if (proxy_text(name).empty())
        return -1;
    // The servant keeps the server's timestamps: recorded video and downloads carry the
    // recording's own times.
    std::string why;
    if (!callback_.open(adapter_ ? adapter_() : Ice::ObjectAdapterPtr(), sink_, true, &why))
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->%s(%s) fail.reson:%s\n", name,
                   RedactUrlsInText(request.chann_sn).c_str(), why.c_str()));
        return -1;
    }
    const N::StreamNetInfo info = slice::ToStreamNetInfo(request);
    const N::RecordConditionInfo cond = slice::ToRecordConditionInfo(condition);
    std::string sid;
    const int rc = invoke(name, request.chann_sn, true, [&](Session& session) {
        N::Error error = N::Error();
        return (session.*op)(info, cond, callback_.identity(), sid, error, Ice::noExplicitContext);
    });
    if (rc < 0)
    {
        // Nothing plays at the server: no packet may reach the sink later.
        callback_.withdraw();
        return rc;
    }
    stream_id_ = sid;
    return rc;
}

int IceVideoPlayer::record_play(const StreamOpenParam& request, const RecordQueryParam& condition)
{
    ACE_DEBUG((LM_INFO, "%D IceVideoPlayer record_play sn:%s (%s-%s)\n", RedactUrlsInText(request.chann_sn).c_str(),
               EscapeForLog(condition.start_time).c_str(), EscapeForLog(condition.end_time).c_str()));
    return open_stream("recordPlay", request, condition, &Session::recordPlay);
}

int IceVideoPlayer::record_pause()
{
    return stream_call("recordPause", true, &Session::recordPause);
}

int IceVideoPlayer::record_resume()
{
    return stream_call("recordResume", true, &Session::recordResume);
}

int IceVideoPlayer::record_slow()
{
    return 0;
}

int IceVideoPlayer::record_fast()
{
    return 0;
}

int IceVideoPlayer::record_stop()
{
    ACE_DEBUG((LM_INFO, "%D IceVideoPlayer::record_stop(%s)\n", EscapeForLog(stream_id_).c_str()));
    if (!callback_.servant())
        return -1;
    // Dropping the sink waits until no delivery is inside it, so the servant can be withdrawn
    // as soon as the server has answered.
    callback_.servant()->set_sink(nullptr);
    const int rc = stream_call("realStop", false, &Session::realStop);
    callback_.withdraw();
    stream_id_.clear();
    return rc;
}

int IceVideoPlayer::record_getlength()
{
    Ice::Long length = 0;
    const int rc = invoke("record_getlength", stream_id_, false, [&](Session& session) {
        N::Error error = N::Error();
        return session.recordGetLength(stream_id_, length, error);
    });
    return rc < 0 ? rc : static_cast<int>(length);
}

int IceVideoPlayer::record_getpos()
{
    Ice::Long pos = 0;
    const int rc = invoke("record_getpos", stream_id_, false, [&](Session& session) {
        N::Error error = N::Error();
        return session.recordGetPos(stream_id_, pos, error);
    });
    return rc < 0 ? rc : static_cast<int>(pos);
}

int IceVideoPlayer::record_setpos(int pos)
{
    return invoke("record_setpos", stream_id_, false, [&](Session& session) {
        N::Error error = N::Error();
        return session.recordSetPos(stream_id_, static_cast<Ice::Long>(pos), error);
    });
}

int IceVideoPlayer::record_set_abstime(std::string abstime)
{
    return invoke("record_set_abstime", stream_id_, false, [&](Session& session) {
        N::Error error = N::Error();
        return session.recordSetAbstime(stream_id_, abstime, error);
    });
}

int IceVideoPlayer::record_get_abstime(std::string* abstime)
{
    return invoke("record_get_abstime", stream_id_, false, [&](Session& session) {
        N::Error error = N::Error();
        std::string text;
        const int rc = session.recordGetAbstime(stream_id_, text, error);
        if (abstime)
            *abstime = text;
        return rc;
    });
}

int IceVideoPlayer::query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                                 std::vector<RecordFileInfo>* found)
{
    host_ = request.ipaddr;
    port_ = request.port;
    const N::StreamNetInfo info = slice::ToStreamNetInfo(request);
    const N::RecordConditionInfo cond = slice::ToRecordConditionInfo(condition);
    return invoke("query_record", request.chann_sn, false, [&](Session& session) {
        N::RecordResultInfoSeq records;
        N::Error error = N::Error();
        const int rc = session.queryRecord(info, cond, records, error);
        slice::AppendRecordFiles(records, found);
        ACE_DEBUG((LM_INFO, "%D IceVideoPlayer query_record(%s:%d sn:%s %s - %s) ret:%d records:%d\n",
                   RedactUrlsInText(host_).c_str(), port_, RedactUrlsInText(request.chann_sn).c_str(),
                   EscapeForLog(condition.start_time).c_str(), EscapeForLog(condition.end_time).c_str(), rc,
                   static_cast<int>(records.size())));
        return rc;
    });
}

int IceVideoPlayer::start_download(const StreamOpenParam& request, const RecordQueryParam& condition)
{
    ACE_DEBUG((LM_INFO, "%D Protocol_Ice371 start_download sn:%s (%s-%s)\n", RedactUrlsInText(request.chann_sn).c_str(),
               EscapeForLog(condition.start_time).c_str(), EscapeForLog(condition.end_time).c_str()));
    return open_stream("downloadStart", request, condition, &Session::downloadStart);
}

int IceVideoPlayer::download_progress(int* percent)
{
    return invoke("downloadProgress", stream_id_, false, [&](Session& session) {
        N::Error error = N::Error();
        Ice::Int progress = 0;
        const int rc = session.downloadProgress(stream_id_, 0, progress, error);
        if (percent)
            *percent = progress;
        return rc;
    });
}

int IceVideoPlayer::stop_download()
{
    ACE_DEBUG((LM_INFO, "%D IceVideoPlayer::stop_download(%s)\n", EscapeForLog(stream_id_).c_str()));
    if (!callback_.servant())
        return -1;
    callback_.withdraw();
    const int rc = stream_call("downloadStop", false, &Session::downloadStop);
    stream_id_.clear();
    return rc;
}
