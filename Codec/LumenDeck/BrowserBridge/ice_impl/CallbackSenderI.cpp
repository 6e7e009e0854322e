#include "CallbackSenderI.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "av_player/PipelineFactory.h"

CallbackSenderI::CallbackSenderI(PipelineFactory* factory, const DemoTestSource& source)
    : factory_(factory), source_(source)
{
    on_pushed_ = Ice::newCallback(this, &CallbackSenderI::pushed);
}

void CallbackSenderI::stop()
{
    XComPtr<Ix_CodecStreamPlayer> player;
    XComPtr<Ix_CodecStreamDecoder> decoder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        player = player_;
        decoder = decoder_;
        receivers_.clear();
    }
    if (player)
        player->realstop();
    if (decoder)
        decoder->close_stream();
}

void CallbackSenderI::addClient(const Demo::CallbackReceiverPrx& receiver, const Ice::Current& current)
{
    if (!source_.configured)
    {
        // No address is built in: without [DEMO] ipaddr or url nothing is dialled.
        ACE_ERROR((LM_ERROR, "%D sess_webvideo: no test source is set ([DEMO] ipaddr or url)\n"));
        throw Ice::UnknownException(__FILE__, __LINE__, "sess_webvideo: no test source is configured");
    }
    if (!receiver || !current.con)
        throw Ice::UnknownException(__FILE__, __LINE__, "sess_webvideo: a receiver over a connection is needed");

    std::lock_guard<std::mutex> lock(mutex_);
    const std::string identity = Ice::identityToString(receiver->ice_getIdentity());
    std::cout << "adding client `" << identity << "'" << std::endl;
    // Calls go back over the client's own connection; frame pushes wait as long as they take.
    Demo::CallbackReceiverPrx fixed =
        Demo::CallbackReceiverPrx::uncheckedCast(receiver->ice_fixed(current.con)->ice_invocationTimeout(-1));
    if (receivers_.find(fixed) == receivers_.end())
    {
        ReceiverPtr entry = new Receiver();
        entry->proxy = fixed;
        entry->identity = identity;
        receivers_[fixed] = entry;
    }
    if (!player_ && !stopped_)
        start_source();
}

void CallbackSenderI::start_source()
{
    decoder_ = factory_->make<Ix_CodecStreamDecoder>(clsid::kCodecStreamDecoder);
    player_ = factory_->make<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    if (!decoder_ || !player_)
    {
        ACE_ERROR((LM_ERROR, "%D sess_webvideo: MediaPipeline's player or decoder is missing\n"));
        return;
    }
    decoder_->set_callback(this);
    decoder_->open_stream(0, 0, kWireCodecH264Old);
    player_->set_stream_strategy(STREAM_STRATEGY_DIRECT);
    player_->set_callback(this);
    player_->realdata_play(0, source_.request);
}

int CallbackSenderI::realdata_callback(int, const char* data, int len, FrameInfo* info)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Ix_CodecStreamDecoder* decoder = decoder_.get();
    if (!decoder || !info)
        return 0;
    decoder->input_data(info->frame_type, info->frame_rate, data, len, info->timestamp);
    return 0;
}

int CallbackSenderI::decframe_callback(PicturePlanes* planes, PictureInfo* info)
{
    if (!planes || !info || info->width <= 0 || info->height <= 0)
        return 0;
    std::vector<ReceiverPtr> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& item : receivers_)
            targets.push_back(item.second);
    }
    if (targets.empty())
        return 0;
    const size_t luma = static_cast<size_t>(info->width) * info->height;
    Ice::ByteSeq frame(luma * 3 / 2);
    std::memcpy(frame.data(), planes->y, luma);
    std::memcpy(frame.data() + luma, planes->u, luma / 4);
    std::memcpy(frame.data() + luma + luma / 4, planes->v, luma / 4);
    for (const ReceiverPtr& receiver : targets)
    {
        if (receiver->busy.exchange(true))
            continue;  // its previous picture is still on its way
        try
        {
            receiver->proxy->begin_inputYUV(info->width, info->height, frame, on_pushed_, receiver);
        }
        catch (const Ice::Exception& e)
        {
            drop(receiver, e);
        }
    }
    return 0;
}

void CallbackSenderI::pushed(const Ice::AsyncResultPtr& result)
{
    ReceiverPtr receiver = ReceiverPtr::dynamicCast(result->getCookie());
    if (!receiver)
        return;
    try
    {
        receiver->proxy->end_inputYUV(result);
        receiver->busy = false;
    }
    catch (const Ice::Exception& e)
    {
        drop(receiver, e);
    }
}

void CallbackSenderI::drop(const ReceiverPtr& receiver, const Ice::Exception& error)
{
    std::cerr << "removing client `" << receiver->identity << "':\n" << error << std::endl;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = receivers_.find(receiver->proxy);
    if (it != receivers_.end() && it->second == receiver)
        receivers_.erase(it);
}

size_t CallbackSenderI::receiver_count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return receivers_.size();
}
