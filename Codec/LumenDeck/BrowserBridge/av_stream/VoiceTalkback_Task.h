// One two-way voice session with a talkback server that speaks N::SessionVideoV2. start()
// opens the PC's default output and input devices through MediaPipeline's audio objects
// (G.711 A-law, 16-bit mono at 8000 Hz, 320-sample buffers), finds the server's stream id
// for the channel (queryStreamId) and starts the talkback (talkbackPlay), so its caller
// learns whether the server took it; only then does it start the session's thread, which
// plays every frame it fetches with outputFrame until the registry asks it to stop or a call
// fails, and finally closes the devices and sends talkbackStop.
//
// Captured frames reach realdata_callback on the audio input's delivery thread (never
// PortAudio's own) and go to the server with one inputFrame each, once talkbackPlay has
// been sent; frames captured before are dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include <Ice/Ice.h>
#include <ace/Task.h>

#include "Codec/Ix_CodecStreamAudioInput.h"
#include "Codec/Ix_CodecStreamAudioOutput.h"
#include "DadiveR3/XComPtr.h"
#include "IceSessionVideoV2.h"
#include "TalkbackSession.h"
#include "Utils/CodecSink.h"

class PipelineFactory;

class VoiceTalkback_Task : public ICodecSink, public ACE_Task_Base, public TalkbackSession
{
public:
    enum
    {
        kSampleBits = 16,
        kChannels = 1,
        kSampleRate = 8000,
        kFramesPerBuffer = 320,          // capture: one 40 ms frame per inputFrame
        kPlaybackFramesPerBuffer = 160,  // playback: 20 ms, the speaker's share of the delay
        kIceWaitMs = 3000,  // for the Ice side of a service that is still starting
    };

    VoiceTalkback_Task(const std::string& chann_sn, const std::string& server_ipaddr, int server_port,
                       PipelineFactory* factory = nullptr);
    ~VoiceTalkback_Task() override;

    // TalkbackSession
    int start() override;
    void request_stop() override { stop_requested_ = 1; }
    bool wait_ended(int timeout_ms) override;

    // Task hooks: open starts the (joinable) thread, svc is the session, close marks its end.
    int open(void* = nullptr) override;
    int svc() override;
    int close(u_long flags = 0) override;

    // One captured frame from the audio input.
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;

private:
    N::SessionVideoV2Prx session();
    // queryStreamId and talkbackPlay: kTalkbackStarted or the failure.
    int start_talkback();
    int output_poll();
    void close_devices();

    const std::string chann_sn_;
    const std::string server_ipaddr_;
    const int server_port_;
    PipelineFactory* factory_;
    Ice::CommunicatorPtr communicator_;
    std::string proxy_text_;

    std::string stream_id_;             // written before sending_ is set
    std::atomic<bool> sending_{false};  // captured frames go to the server
    std::atomic<int> call_error_{0};
    std::atomic<int> stop_requested_{0};
    int output_seq_ = 0;  // the session's thread only

    std::mutex ended_mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    bool thread_started_ = false;
    bool joined_ = false;

    XComPtr<Ix_CodecStreamAudioInput> input_;
    XComPtr<Ix_CodecStreamAudioOutput> output_;
};
