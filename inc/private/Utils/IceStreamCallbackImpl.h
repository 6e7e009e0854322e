// The StreamCallback servant of one opened stream: turns each realdata call of the server
// into one realdata_callback of its owner's sink (RemoteSessionSource's adapter, BrowserBridge's
// recorded-video client), restamping live packets with this module's millisecond clock.
//
// Dropping the sink (set_sink(nullptr)) returns only once no delivery is inside the old sink
// any more, so the owner may destroy the sink right afterwards; later packets are refused
// with -1, which makes the server stop the stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <Ice/ObjectAdapter.h>
#include <IceSessionVideoV2.h>

#include "Utils/CodecSink.h"
#include "Utils/LiveRestamp.h"

class IceStreamCallbackImpl : public N::StreamCallback
{
public:
    explicit IceStreamCallbackImpl(ICodecSink* sink);
    ~IceStreamCallbackImpl() override;

    Ice::Int realdata(const std::string& streamId, Ice::Int kind, Ice::Int rate, Ice::Int type,
                      const N::ByteSeq& data, Ice::Long timestamp, const Ice::Current& current) override;

    virtual int set_sink(ICodecSink* sink);
    virtual int set_keep_timestamps(int keep);

    int count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    ICodecSink* sink_;
    int active_ = 0;  // deliveries inside sink_ right now

    int count_ = 0;
    int keep_timestamps_ = 0;
    // Live stamps: milliseconds since the servant was created. On the default road the sink is
    // MediaPipeline's player callback, which restamps live packets again from its own base:
    // the decoder sees the player's stamp, not this one.
    LiveRestamp live_stamp_;
};

typedef IceUtil::Handle<IceStreamCallbackImpl> IceStreamCallbackImplPtr;

// The servant of one opened stream on an object adapter: `open` registers a new servant under a
// fresh identity {UUID, "callback"}, `withdraw` drops its sink first (so no delivery is inside
// the sink once it returns) and removes it. The adapter holds the servant; so does this.
class StreamCallbackRegistration
{
public:
    StreamCallbackRegistration() = default;
    ~StreamCallbackRegistration() { withdraw(); }
    StreamCallbackRegistration(const StreamCallbackRegistration&) = delete;
    StreamCallbackRegistration& operator=(const StreamCallbackRegistration&) = delete;

    // Withdraws an earlier servant, then adds a new one for `sink` (passing the server's
    // timestamps on with `keep_timestamps`). False, with the reason in *why, when there is no
    // adapter or it refuses the servant.
    bool open(const Ice::ObjectAdapterPtr& adapter, ICodecSink* sink, bool keep_timestamps, std::string* why);
    void withdraw();

    // The registered servant, or null.
    IceStreamCallbackImpl* servant() const { return servant_.get(); }
    const Ice::Identity& identity() const { return identity_; }

private:
    IceStreamCallbackImplPtr servant_;
    Ice::ObjectAdapterPtr adapter_;
    Ice::Identity identity_;
};
