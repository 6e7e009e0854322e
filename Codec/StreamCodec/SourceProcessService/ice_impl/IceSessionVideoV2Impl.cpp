/*
 * Turns each remote session call into a call on the one process-wide StreamProcessAdapter,
 * converting the Slice arguments on the way in and the results on the way out. The three
 * operations that start a play or a download first build a proxy to the client's callback object
 * over the connection the request came in on, and hand it to the adapter. Out-parameters are reset
 * before any other work, so a call that fails early still sends defined values. The class keeps
 * nothing between calls: stream state sits behind the adapter, and client names go to
 * ClientSession.
 */
#include "IceSessionVideoV2Impl.h"

#include <Ice/Ice.h>
#include <ace/Log_Msg.h>

#include "ClientSession.h"
#include "StreamProcessAdapter.h"
#include "Utils/IceOutParams.h"
#include "Utils/SliceConverters.h"

namespace N {

namespace {
// Fetched anew for each call, so the servant holds no adapter pointer whose lifetime it would have
// to follow.
StreamProcessAdapter* Stream()
{
    return StreamProcessAdapter::instance();
}
}  // namespace

// The proxy is bound to the caller's connection, so callbacks travel back over the link the client
// opened and the client needs no listening endpoint. It stops working when that connection closes,
// and a client that reconnects has to pass its identity again.
StreamCallbackPrx IceSessionVideoV2Impl::CallbackOnCaller(const Ice::Identity& callbackId,
                                                          const Ice::Current& current)
{
    // Ice leaves con null for a collocated call, which uses no connection. The exception is an Ice
    // one, so the catch blocks in realPlay, recordPlay and downloadStart turn it into -1.
    if (!current.con)
        throw Ice::ConnectionNotValidatedException(__FILE__, __LINE__);  // no caller connection
    // A checked cast would ask the client for the object's type and wait for the answer inside
    // this dispatch, which can hang when the client is itself blocked in the call. The unchecked
    // cast sends nothing.
    return StreamCallbackPrx::uncheckedCast(current.con->createProxy(callbackId));
}

// The identity is left unread and no proxy is built from it: the callbacks in use arrive with the
// play and download requests.
Ice::Int IceSessionVideoV2Impl::addStreamCallback(const std::string& clientName, const Ice::Identity&,
                                                  const Ice::Current&)
{
    ACE_DEBUG((LM_INFO, "%D addStreamCallback(%s) \n", clientName.c_str()));
    // The result of add is dropped, so a name that is already registered gets 0 as well.
    ClientSession::instance()->add(clientName, "");
    return 0;
}

// The reply itself shows the client that this process still dispatches requests; the client
// registry is not touched.
Ice::Int IceSessionVideoV2Impl::heartbeat(const std::string&, const std::string&, const Ice::Current&)
{
    return 0;
}

Ice::Int IceSessionVideoV2Impl::realPlay(const StreamNetInfo& info, const Ice::Identity& callbackId,
                                         std::string& streamId, Error& error, const Ice::Current& current)
{
    slice::ResetOutParams(streamId, error);
    try
    {
        // Built before the adapter is called, so a request without a connection ends in -1 with no
        // stream started.
        StreamCallbackPrx cb = CallbackOnCaller(callbackId, current);
        return Stream()->realdata_play(slice::ToStreamOpenParam(info), cb);
    }
    catch (const Ice::Exception& e)
    {
        // Ice exceptions from the proxy, the conversion or the adapter end here as -1. Other
        // exception types pass through, and the Ice runtime reports them to the client as an
        // unknown exception.
        ACE_ERROR((LM_ERROR, "%D realPlayEx exception:%s\n", e.what()));
        return -1;
    }
}

Ice::Int IceSessionVideoV2Impl::realPTZ(const std::string& streamId, Ice::Int command, Ice::Int stopFlag,
                                        Ice::Int index, Ice::Int speed, const IntSeq& params, Error& error,
                                        const Ice::Current&)
{
    slice::ResetOutParams(error);
    // The iterator pair gives the adapter a std::vector<int> of its own; an empty sequence becomes
    // an empty vector. The adapter's int goes back to the client unchanged.
    return Stream()->ptz_control(streamId, command, stopFlag, index, speed,
                                 std::vector<int>(params.begin(), params.end()));
}

Ice::Int IceSessionVideoV2Impl::makeKeyFrame(const std::string&, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    return 0;
}

Ice::Int IceSessionVideoV2Impl::realStop(const std::string& streamId, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    return Stream()->realstop(streamId);
}

Ice::Int IceSessionVideoV2Impl::talkbackPlay(const std::string&, const Ice::Current&)
{
    return 0;
}

Ice::Int IceSessionVideoV2Impl::talkbackStop(const std::string&, const Ice::Current&)
{
    return 0;
}

Ice::Int IceSessionVideoV2Impl::queryStreamId(const StreamNetInfo&, Ice::Int, StringSeq& streamIds,
                                              const Ice::Current&)
{
    slice::ResetOutParams(streamIds);
    return 0;
}

Ice::Int IceSessionVideoV2Impl::inputFrame(const std::string&, Ice::Int, Ice::Int, Ice::Int, const ByteSeq&,
                                           Ice::Long, Ice::Int& result, const Ice::Current&)
{
    slice::ResetOutParams(result);
    return 0;
}

Ice::Int IceSessionVideoV2Impl::outputFrame(const std::string&, Ice::Int, Ice::Int, Ice::Int& nextSeq,
                                            Ice::Int& rate, Ice::Int& type, ByteSeq& data, Ice::Long& timestamp,
                                            Ice::Int& status, const Ice::Current&)
{
    slice::ResetOutParams(nextSeq, rate, type, data, timestamp, status);
    return 0;
}

Ice::Int IceSessionVideoV2Impl::recordPlay(const StreamNetInfo& info, const RecordConditionInfo& condition,
                                           const Ice::Identity& callbackId, std::string& streamId, Error& error,
                                           const Ice::Current& current)
{
    slice::ResetOutParams(streamId, error);
    try
    {
        // As in realPlay, the proxy comes first, so nothing is opened for a caller that cannot be
        // called back.
        StreamCallbackPrx cb = CallbackOnCaller(callbackId, current);
        return Stream()->record_play(slice::ToStreamOpenParam(info), slice::ToRecordQueryParam(condition), cb);
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D realPlayEx exception:%s\n", e.what()));
        return -1;
    }
}

Ice::Int IceSessionVideoV2Impl::recordPause(const std::string&, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    // The adapter call takes no id: it acts on whatever recording this process is playing, so the
    // client has to address the right process, not the right stream.
    return Stream()->record_pause();
}

Ice::Int IceSessionVideoV2Impl::recordResume(const std::string&, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    return Stream()->record_resume();
}

Ice::Int IceSessionVideoV2Impl::recordSlow(const std::string&, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    return 0;
}

Ice::Int IceSessionVideoV2Impl::recordFast(const std::string&, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    return 0;
}

Ice::Int IceSessionVideoV2Impl::recordGetLength(const std::string&, Ice::Long& length, Error& error,
                                                const Ice::Current&)
{
    slice::ResetOutParams(length, error);
    // The adapter returns the length itself and no separate status, which is why the operation's
    // own result is a fixed 0.
    length = static_cast<Ice::Long>(Stream()->record_getlength());
    return 0;
}

Ice::Int IceSessionVideoV2Impl::recordGetPos(const std::string&, Ice::Long& pos, Error& error,
                                             const Ice::Current&)
{
    slice::ResetOutParams(pos, error);
    pos = static_cast<Ice::Long>(Stream()->record_getpos());
    return 0;
}

Ice::Int IceSessionVideoV2Impl::recordSetPos(const std::string&, Ice::Long pos, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    return Stream()->record_setpos(static_cast<int>(pos));
}

Ice::Int IceSessionVideoV2Impl::recordSetAbstime(const std::string&, const std::string& abstime, Error& error,
                                                 const Ice::Current&)
{
    slice::ResetOutParams(error);
    Stream()->record_set_abstime(abstime);
    return 0;
}

Ice::Int IceSessionVideoV2Impl::recordGetAbstime(const std::string&, std::string& abstime, Error& error,
                                                 const Ice::Current&)
{
    slice::ResetOutParams(abstime, error);
    // The adapter fills the cleared string in place, and its return value becomes the operation's
    // result.
    return Stream()->record_get_abstime(&abstime);
}

Ice::Int IceSessionVideoV2Impl::recordStop(const std::string&, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    return 0;
}

// Works like recordPlay up to the adapter call. The download then runs under the adapter, where
// downloadProgress and downloadStop reach it without an id.
Ice::Int IceSessionVideoV2Impl::downloadStart(const StreamNetInfo& info, const RecordConditionInfo& condition,
                                              const Ice::Identity& callbackId, std::string& streamId, Error& error,
                                              const Ice::Current& current)
{
    slice::ResetOutParams(streamId, error);
    try
    {
        StreamCallbackPrx cb = CallbackOnCaller(callbackId, current);
        return Stream()->start_download(slice::ToStreamOpenParam(info), slice::ToRecordQueryParam(condition), cb);
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D realPlayEx exception:%s\n", e.what()));
        return -1;
    }
}

Ice::Int IceSessionVideoV2Impl::downloadProgress(const std::string&, Ice::Int, Ice::Int& progress, Error& error,
                                                 const Ice::Current&)
{
    slice::ResetOutParams(progress, error);
    // The adapter writes through an int pointer. Starting at 0 means that a call which fails
    // without writing reports progress 0, not an undefined number.
    int percent = 0;
    int rc = Stream()->download_progress(&percent);
    progress = percent;
    return rc;
}

Ice::Int IceSessionVideoV2Impl::downloadStop(const std::string&, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    return Stream()->stop_download();
}

Ice::Int IceSessionVideoV2Impl::queryRecord(const StreamNetInfo& info, const RecordConditionInfo& condition,
                                            RecordResultInfoSeq& records, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(records, error);
    std::vector<RecordFileInfo> found;
    int rc = Stream()->query_record(slice::ToStreamOpenParam(info), slice::ToRecordQueryParam(condition), &found);
    // Converted whatever rc says: found starts empty, so a query that fails before adding a file
    // gives an empty sequence, and files found before a failure still reach the client.
    records = slice::ToRecordResultInfoSeq(found);
    return rc;
}

Ice::Int IceSessionVideoV2Impl::getLastError(const std::string&, Error& error, const Ice::Current&)
{
    slice::ResetOutParams(error);
    int code = 0;
    std::string text;
    // Two results travel apart: rc is the outcome of this lookup, while code and text describe the
    // earlier error. Both start out empty, so a lookup that writes nothing sends code 0 and no
    // text.
    int rc = Stream()->get_last_error(&code, &text);
    error.code = code;
    error.message = text;
    return rc;
}

Ice::Int IceSessionVideoV2Impl::getResourceTree(const StreamNetInfo&, StreamResourceAreaNodeSeq& areas,
                                                StreamResourceChannleInfoSeq& channels, Error& error,
                                                const Ice::Current&)
{
    slice::ResetOutParams(areas, channels, error);
    return 0;
}

Ice::Int IceSessionVideoV2Impl::getResourceTreeLayer(const StreamNetInfo&, const std::string&,
                                                     StreamResourceAreaNodeSeq& areas,
                                                     StreamResourceChannleInfoSeq& channels, Error& error,
                                                     const Ice::Current&)
{
    slice::ResetOutParams(areas, channels, error);
    return 0;
}

}  // namespace N
