// The Ice side of the child stream process: one communicator and the adapter "Process.Server"
// on 127.0.0.1 at the port of the command line, serving the SessionVideoV2 servant under the
// identity "sess_video_v2". Runs on a detached thread of its own.
#pragma once

#include <atomic>
#include <string>

#include <Ice/Ice.h>
#include <ace/Task.h>

class IceNetApplication : public ACE_Task_Base
{
public:
    static IceNetApplication* instance();

    void set_port(int port) { port_ = port; }
    int port() const { return port_; }
    bool ready() const { return ready_.load(); }

    int open(void* args = nullptr) override;
    int close(u_long flags = 0) override;
    int svc() override;

    int run(int argc, char* argv[]);

    // "default -h 127.0.0.1 -p <port>": loopback only.
    static std::string EndpointText(int port);
    // The configuration file beside SourceProcessService's own library.
    static std::string ConfigPath();

    // Exit code of a child whose Ice side could not start (port taken, configuration unusable).
    enum { kExitIceFailed = 3 };

private:
    IceNetApplication() = default;

    int port_ = 0;
    std::atomic<bool> ready_{false};
    Ice::CommunicatorPtr communicator_;
    Ice::ObjectAdapterPtr adapter_;
};
