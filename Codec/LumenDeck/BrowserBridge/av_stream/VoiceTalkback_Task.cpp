#include "VoiceTalkback_Task.h"

#include <chrono>
#include <vector>

#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "Utils/Platform.h"
#include "Utils/SessionEndpoint.h"
#include "Utils/TextUtils.h"
#include "av_player/PipelineFactory.h"
#include "ice_impl/IceWebApplication.h"

VoiceTalkback_Task::VoiceTalkback_Task(const std::string& chann_sn, const std::string& server_ipaddr,
                                       int server_port, PipelineFactory* factory)
    : chann_sn_(chann_sn),
      server_ipaddr_(server_ipaddr),
      server_port_(server_port),
      factory_(factory ? factory : ClassIdPipelineFactory())
{
}

VoiceTalkback_Task::~VoiceTalkback_Task()
{
    ACE_DEBUG((LM_INFO, "%D ~VoiceTalkback_Task()\n"));
}

int VoiceTalkback_Task::start()
{
    proxy_text_ = session_endpoint::ProxyText(server_ipaddr_, server_port_);
    if (proxy_text_.empty())
    {
        ACE_ERROR((LM_ERROR, "%D VoiceTalkback_Task refused endpoint (host:%s port:%d)\n",
                   RedactUrlsInText(server_ipaddr_).c_str(), server_port_));
        return -1;
    }
    communicator_ = IceWebApplication::instance()->wait_communicator(kIceWaitMs);
    if (!communicator_)
    {
        ACE_ERROR((LM_ERROR, "%D VoiceTalkback_Task: BrowserBridge's Ice side is not running\n"));
        return -1;
    }
    output_ = factory_->make<Ix_CodecStreamAudioOutput>(clsid::kCodecStreamAudioOutput);
    input_ = factory_->make<Ix_CodecStreamAudioInput>(clsid::kCodecStreamAudioInput);
    bool opened = output_ && input_ &&
                  output_->open_stream(kAudioCodecG711A, kSampleBits, kChannels, kSampleRate,
                                      kPlaybackFramesPerBuffer) == 0;
    if (opened)
    {
        input_->set_callback(this);
        if (input_->open_stream(kAudioCodecG711A, kSampleBits, kChannels, kSampleRate, kFramesPerBuffer) != 0)
        {
            output_->close_stream();
            opened = false;
        }
    }
    if (!opened)
    {
        ACE_ERROR((LM_ERROR, "%D VoiceTalkback_Task %s: no audio device\n", RedactUrlsInText(chann_sn_).c_str()));
        input_.release();
        output_.release();
        return kTalkbackCannotRun;
    }
    const int talking = start_talkback();
    if (talking != kTalkbackStarted)
    {
        close_devices();
        return talking;
    }
    sending_ = true;
    if (open() != 0)
    {
        sending_ = false;
        close_devices();
        return kTalkbackCannotRun;
    }
    return kTalkbackStarted;
}

int VoiceTalkback_Task::open(void*)
{
    if (activate(THR_NEW_LWP | THR_JOINABLE, 1) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D VoiceTalkback_Task thread start fail\n"));
        return -1;
    }
    std::lock_guard<std::mutex> lock(ended_mutex_);
    thread_started_ = true;
    return 0;
}

int VoiceTalkback_Task::close(u_long flags)
{
    {
        std::lock_guard<std::mutex> lock(ended_mutex_);
        ended_ = true;
    }
    ended_cv_.notify_all();
    ACE_DEBUG((LM_INFO, "%D VoiceTalkback_Task::close(%d)\n", static_cast<int>(flags)));
    return 0;
}

bool VoiceTalkback_Task::wait_ended(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(ended_mutex_);
    if (!thread_started_)
        return true;
    if (!ended_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return ended_; }))
        return false;
    if (!joined_)
    {
        joined_ = true;
        lock.unlock();
        wait();  // joins the session's thread
    }
    return true;
}

N::SessionVideoV2Prx VoiceTalkback_Task::session()
{
    return N::SessionVideoV2Prx::uncheckedCast(communicator_->stringToProxy(proxy_text_));
}

int VoiceTalkback_Task::start_talkback()
{
    try
    {
        N::StreamNetInfo info = N::StreamNetInfo();
        info.channSn = chann_sn_;
        Ice::StringSeq ids;
        session()->queryStreamId(info, 0, ids);
        if (!ids.empty())
            stream_id_ = ids.front();
        const int rc = session()->talkbackPlay(stream_id_);
        if (rc < 0)
        {
            ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->talkbackPlay(%s) answered %d\n",
                       RedactUrlsInText(stream_id_).c_str(), rc));
            return kTalkbackServerRefused;
        }
        return kTalkbackStarted;
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->talkbackPlay( ) fail.reson:%s\n", e.what()));
        return kTalkbackServerUnreachable;
    }
}

int VoiceTalkback_Task::svc()
{
    while (stop_requested_ == 0 && call_error_ == 0)
    {
        os::Sleep(5);
        if (output_poll() < 0)
            break;
    }
    sending_ = false;
    close_devices();
    try
    {
        session()->talkbackStop(stream_id_);
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->talkbackStop( ) fail.reson:%s\n", e.what()));
    }
    return 0;
}

int VoiceTalkback_Task::output_poll()
{
    try
    {
        Ice::Int rate = 0, type = 0, status = 0;
        Ice::Long timestamp = 0;
        Ice::ByteSeq data;
        const int r = session()->outputFrame(stream_id_, 2, output_seq_, output_seq_, rate, type, data, timestamp, status);
        if (r > 0)
        {
            output_->input_data(type, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()),
                                timestamp);
            return 0;
        }
        if (r == 0)
        {
            os::Sleep(20);
            return 0;
        }
        return -1;
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->outputFrame( ) fail.reson:%s\n", e.what()));
        call_error_ = -1;
        return -1;
    }
}

void VoiceTalkback_Task::close_devices()
{
    if (input_)
    {
        input_->close_stream();  // delivers what was captured, then ends its thread
        input_->set_callback(nullptr);
    }
    if (output_)
        output_->close_stream();
    input_.release();
    output_.release();
}

int VoiceTalkback_Task::realdata_callback(int, const char* data, int len, FrameInfo* info)
{
    if (!sending_ || stop_requested_ || call_error_ != 0 || !data || len <= 0)
        return 0;
    try
    {
        Ice::ByteSeq bytes(reinterpret_cast<const Ice::Byte*>(data), reinterpret_cast<const Ice::Byte*>(data) + len);
        Ice::Int result = 0;
        call_error_ = session()->inputFrame(stream_id_, 3, 0, info ? info->frame_type : static_cast<int>(kFrameAudio), bytes,
                                            info ? info->timestamp : 0, result);
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D SessionVideoPrx->inputFrame( ) fail.reson:%s\n", e.what()));
        call_error_ = -1;
    }
    return 0;
}
