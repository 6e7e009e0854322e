// BrowserBridge's Ice side: one communicator for the process (the talkback task and the
// recorded-video client make their calls through it), the object adapter "LumenDeck.Server"
// and on it the Demo servant "sess_webvideo" and the recorded-video client's callback
// servants. Runs on a detached thread of its own from the service's start until the process
// ends.
//
// Callers never use an empty communicator: they wait, at most as long as they choose, until
// the start has finished. An adapter that cannot listen (its port taken) leaves the
// communicator running for outgoing calls; only a missing or unreadable properties file leaves
// none.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>

#include <Ice/Ice.h>
#include <ace/Task.h>

class CallbackSenderI;

class IceWebApplication : public ACE_Task_Base
{
public:
    static IceWebApplication* instance();

    // Starts the thread (once; later calls do nothing and answer 0).
    int open(void* args = nullptr) override;
    int svc() override;
    // Creates the adapter, adds the Demo servant and waits for the communicator's shutdown.
    int run(int argc, char* argv[]);

    // The communicator and the adapter as they are now (empty before the start has made them).
    Ice::CommunicatorPtr communicator();
    Ice::ObjectAdapterPtr adapter();
    // The same after waiting at most `timeout_ms` for the start to finish; empty when it
    // failed (or has not finished in time).
    Ice::CommunicatorPtr wait_communicator(int timeout_ms);
    Ice::ObjectAdapterPtr wait_adapter(int timeout_ms);

    // Ends the Demo servant's test source and the communicator before the process tears its
    // libraries down.
    void shutdown(int timeout_ms);

    // <program folder>/config/lumendeck.config.server.
    static std::string ConfigPath();

private:
    IceWebApplication() = default;
    ~IceWebApplication() override = default;

    enum State
    {
        kIdle,        // not opened
        kStarting,
        kServing,     // communicator and adapter
        kClientOnly,  // communicator only: the adapter could not be created or activated
        kFailed,      // no communicator
        kEnded,
    };
    void set_state(State state);
    bool settled() const { return state_ != kIdle && state_ != kStarting; }

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = kIdle;
    Ice::CommunicatorPtr communicator_;
    Ice::ObjectAdapterPtr adapter_;
    IceUtil::Handle<CallbackSenderI> servant_;
};
