// The Demo servant "sess_webvideo": clients register a CallbackReceiver with addClient; the
// first registration starts the test source (a MediaPipeline player, direct, and a decoder),
// and every decoded picture goes to every receiver as one inputYUV(width, height, I420).
//
// Pushes are asynchronous with at most one call in flight per receiver: a receiver that is
// slow or stuck misses pictures while its call is pending, and never holds up the decoder or
// the other receivers. A receiver whose call fails is dropped.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <Ice/Ice.h>

#include "Callback.h"
#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/XComPtr.h"
#include "DemoTestSource.h"
#include "Utils/CodecSink.h"

class PipelineFactory;

class CallbackSenderI : public Demo::CallbackSender, public ICodecSink
{
public:
    CallbackSenderI(PipelineFactory* factory, const DemoTestSource& source);

    void addClient(const Demo::CallbackReceiverPrx& receiver, const Ice::Current& current) override;

    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;
    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override;

    // Ends the test source (at the end of the process); no picture is pushed afterwards.
    void stop();

    size_t receiver_count();

private:
    // One registered receiver; the cookie of its pushes.
    struct Receiver : public Ice::LocalObject
    {
        Demo::CallbackReceiverPrx proxy;
        std::string identity;
        std::atomic<bool> busy{false};  // a push is in flight
    };
    typedef IceUtil::Handle<Receiver> ReceiverPtr;

    void pushed(const Ice::AsyncResultPtr& result);
    void drop(const ReceiverPtr& receiver, const Ice::Exception& error);
    void start_source();  // under mutex_

    PipelineFactory* factory_;
    const DemoTestSource source_;

    std::mutex mutex_;  // the receivers and the creation of player and decoder
    std::map<Demo::CallbackReceiverPrx, ReceiverPtr> receivers_;
    XComPtr<Ix_CodecStreamPlayer> player_;
    XComPtr<Ix_CodecStreamDecoder> decoder_;
    bool stopped_ = false;

    Ice::CallbackPtr on_pushed_;  // holds the servant: it lives until the process ends
};
