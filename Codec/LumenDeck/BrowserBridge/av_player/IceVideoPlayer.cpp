#include "IceVideoPlayer.h"

#include <exception>

#include <ace/Log_Msg.h>

#include "IceSessionVideoV2.h"
#include "Utils/SessionEndpoint.h"
#include "Utils/SliceConverters.h"
#include "Utils/TextUtils.h"

IceVideoPlayer::IceVideoPlayer(Communicator communicator, int timeout_ms)
    : communicator_(std::move(communicator)), timeout_ms_(timeout_ms)
{
}

int IceVideoPlayer::query_record(const StreamOpenParam& request, const RecordQueryParam& condition,
                                 std::vector<RecordFileInfo>* found)
{
    host_ = request.ipaddr;
    port_ = request.port;
    const std::string text = session_endpoint::ProxyText(host_, port_);
    if (text.empty())
    {
        ACE_ERROR((LM_ERROR, "%D IceVideoPlayer query_record refused endpoint (host:%s port:%d)\n",
                   RedactUrlsInText(host_).c_str(), port_));
        return -1;
    }
    Ice::CommunicatorPtr communicator = communicator_ ? communicator_() : Ice::CommunicatorPtr();
    if (!communicator)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->query_record(%s) fail.reson:no Ice communicator\n",
                   RedactUrlsInText(request.chann_sn).c_str()));
        return -1;
    }
    try
    {
        N::SessionVideoV2Prx prx = N::SessionVideoV2Prx::uncheckedCast(communicator->stringToProxy(text));
        if (timeout_ms_ > 0)
            prx = prx->ice_invocationTimeout(timeout_ms_);
        N::RecordResultInfoSeq records;
        N::Error error = N::Error();
        int rc = prx->queryRecord(slice::ToStreamNetInfo(request), slice::ToRecordConditionInfo(condition), records,
                                  error);
        if (found)
            slice::AppendRecordFiles(records, found);
        ACE_DEBUG((LM_INFO, "%D IceVideoPlayer query_record(%s:%d sn:%s %s - %s) ret:%d records:%d\n",
                   RedactUrlsInText(host_).c_str(), port_, RedactUrlsInText(request.chann_sn).c_str(),
                   EscapeForLog(condition.start_time).c_str(), EscapeForLog(condition.end_time).c_str(), rc,
                   static_cast<int>(records.size())));
        return rc;
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->query_record(%s) fail.reson:%s\n", RedactUrlsInText(request.chann_sn).c_str(),
                   e.what()));
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->query_record(%s) fail.reson:%s\n", RedactUrlsInText(request.chann_sn).c_str(),
                   e.what()));
    }
    return -1;
}
