// The Ice side of RemoteSessionSource: one communicator per process and one callback object
// adapter without endpoints, which serves the StreamCallback servants over the connections
// this process opens. Runs the communicator on a detached thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include <Ice/Ice.h>
#include <ace/Task.h>

class IceVideoApplication : public ACE_Task_Base
{
public:
    static IceVideoApplication* instance();

    // Starts the thread on the first call in the process; later calls do nothing.
    static void StartOnce();

    // Starts the detached thread; the activation result.
    int open(void* args = nullptr) override;
    int close(u_long flags = 0) override;
    int svc() override;

    // Creates the communicator from `config_file`, runs it, destroys it on return.
    virtual int main2(int argc, const char* argv[], const char* config_file);
    int run(int argc, char* argv[]);

    // Null handles before the thread has created them (and after a failed start).
    Ice::CommunicatorPtr communicator();
    Ice::ObjectAdapterPtr adapter();

    bool ready() const { return state_.load() == kReady; }
    bool failed() const { return state_.load() == kFailed; }

    // Waits until the callback adapter is active or the start failed, at most `timeout_ms`
    // (checked every `poll_ms`); true when ready.
    bool wait_ready(int timeout_ms, int poll_ms);

    // Ends the communicator before the process tears its libraries down (waits at most
    // `timeout_ms` for the thread to destroy it).
    void shutdown(int timeout_ms);

    // The configuration file beside RemoteSessionSource's own library.
    static std::string ConfigPath();

private:
    IceVideoApplication() = default;
    ~IceVideoApplication() override = default;

    enum { kStarting = 0, kReady = 1, kFailed = -1, kEnded = 2 };

    std::mutex mutex_;
    std::condition_variable ended_;
    Ice::CommunicatorPtr communicator_;
    Ice::ObjectAdapterPtr adapter_;
    std::atomic<int> state_{kStarting};
    bool thread_done_ = false;
    bool started_ = false;
};
