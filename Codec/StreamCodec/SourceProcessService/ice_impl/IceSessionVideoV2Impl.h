// The child stream process's SessionVideoV2 servant: every operation works on the process's
// one stream (StreamProcessAdapter); the stream id the client passes is not read. Operations
// the child has no use for answer 0 with empty out-parameters.
#pragma once

#include <IceSessionVideoV2.h>

namespace N {

// Ice can dispatch requests on several threads at once. With no fields there is nothing to lock
// here, so any ordering between concurrent calls has to come from the adapter or from
// ClientSession. The signatures must match those generated from the Slice definition, where
// out-parameters follow the inputs and Current comes last; override makes the compiler reject a
// mismatch.
class IceSessionVideoV2Impl : public SessionVideoV2
{
public:
    // Registers clientName with an empty second value. The result is 0 for a new and for a
    // repeated name, so it does not tell the client which of the two it was.
    Ice::Int addStreamCallback(const std::string& clientName, const Ice::Identity& callbackId,
                               const Ice::Current& current) override;
    Ice::Int heartbeat(const std::string& clientName, const std::string& clientInfo,
                       const Ice::Current& current) override;
    // Returns the adapter's result, or -1 when an Ice exception stops the start. callbackId must
    // name an object that the client serves on this same connection: the request does not test
    // this, and a wrong identity shows only when a callback is sent. streamId comes back cleared,
    // also on success.
    Ice::Int realPlay(const StreamNetInfo& info, const Ice::Identity& callbackId, std::string& streamId,
                      Error& error, const Ice::Current& current) override;
    // Here and in realStop the id is handed on to the adapter, whereas the record and download
    // operations drop it.
    Ice::Int realPTZ(const std::string& streamId, Ice::Int command, Ice::Int stopFlag, Ice::Int index,
                     Ice::Int speed, const IntSeq& params, Error& error, const Ice::Current& current) override;
    Ice::Int makeKeyFrame(const std::string& streamId, Error& error, const Ice::Current& current) override;
    Ice::Int realStop(const std::string& streamId, Error& error, const Ice::Current& current) override;
    Ice::Int talkbackPlay(const std::string& streamId, const Ice::Current& current) override;
    Ice::Int talkbackStop(const std::string& streamId, const Ice::Current& current) override;
    // Neither the stream description nor queryType is looked at; the list comes back empty with
    // result 0.
    Ice::Int queryStreamId(const StreamNetInfo& info, Ice::Int queryType, StringSeq& streamIds,
                           const Ice::Current& current) override;
    Ice::Int inputFrame(const std::string& streamId, Ice::Int kind, Ice::Int rate, Ice::Int type,
                        const ByteSeq& data, Ice::Long timestamp, Ice::Int& result,
                        const Ice::Current& current) override;
    // Each out-parameter comes back cleared, nextSeq included, so the reply carries no frame and
    // no position to continue from.
    Ice::Int outputFrame(const std::string& streamId, Ice::Int kind, Ice::Int seq, Ice::Int& nextSeq,
                         Ice::Int& rate, Ice::Int& type, ByteSeq& data, Ice::Long& timestamp, Ice::Int& status,
                         const Ice::Current& current) override;
    // The condition goes through the same conversion as in downloadStart and queryRecord, so a
    // change to that conversion affects all three. Failures are reported as in realPlay.
    Ice::Int recordPlay(const StreamNetInfo& info, const RecordConditionInfo& condition,
                        const Ice::Identity& callbackId, std::string& streamId, Error& error,
                        const Ice::Current& current) override;
    Ice::Int recordPause(const std::string& streamId, Error& error, const Ice::Current& current) override;
    Ice::Int recordResume(const std::string& streamId, Error& error, const Ice::Current& current) override;
    Ice::Int recordSlow(const std::string& streamId, Error& error, const Ice::Current& current) override;
    Ice::Int recordFast(const std::string& streamId, Error& error, const Ice::Current& current) override;
    // The answer is in length alone; the result is 0 whatever the adapter returned. recordGetPos
    // follows the same rule.
    Ice::Int recordGetLength(const std::string& streamId, Ice::Long& length, Error& error,
                             const Ice::Current& current) override;
    Ice::Int recordGetPos(const std::string& streamId, Ice::Long& pos, Error& error,
                          const Ice::Current& current) override;
    Ice::Int recordSetPos(const std::string& streamId, Ice::Long pos, Error& error,
                          const Ice::Current& current) override;
    // The time is passed to the adapter as text, unparsed, and the result is a fixed 0.
    // recordGetAbstime differs in returning the adapter's own result.
    Ice::Int recordSetAbstime(const std::string& streamId, const std::string& abstime, Error& error,
                              const Ice::Current& current) override;
    Ice::Int recordGetAbstime(const std::string& streamId, std::string& abstime, Error& error,
                              const Ice::Current& current) override;
    Ice::Int recordStop(const std::string& streamId, Error& error, const Ice::Current& current) override;
    Ice::Int downloadStart(const StreamNetInfo& info, const RecordConditionInfo& condition,
                           const Ice::Identity& callbackId, std::string& streamId, Error& error,
                           const Ice::Current& current) override;
    // option is not read. Check the result before using progress, since progress stays 0 when the
    // adapter writes nothing.
    Ice::Int downloadProgress(const std::string& streamId, Ice::Int option, Ice::Int& progress, Error& error,
                              const Ice::Current& current) override;
    Ice::Int downloadStop(const std::string& streamId, Error& error, const Ice::Current& current) override;
    // Needs no running stream id and no callback: the matches come back in the reply itself, so a
    // long list makes a large message.
    Ice::Int queryRecord(const StreamNetInfo& info, const RecordConditionInfo& condition,
                         RecordResultInfoSeq& records, Error& error, const Ice::Current& current) override;
    Ice::Int getLastError(const std::string& streamId, Error& error, const Ice::Current& current) override;
    // Both lists come back empty with result 0, and the same holds for the layer query below,
    // whatever parent node is given.
    Ice::Int getResourceTree(const StreamNetInfo& info, StreamResourceAreaNodeSeq& areas,
                             StreamResourceChannleInfoSeq& channels, Error& error,
                             const Ice::Current& current) override;
    Ice::Int getResourceTreeLayer(const StreamNetInfo& info, const std::string& parentNode,
                                  StreamResourceAreaNodeSeq& areas, StreamResourceChannleInfoSeq& channels,
                                  Error& error, const Ice::Current& current) override;

private:
    // The parent's callback object on the connection of this request.
    static StreamCallbackPrx CallbackOnCaller(const Ice::Identity& callbackId, const Ice::Current& current);
};

}  // namespace N
