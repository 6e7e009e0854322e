#include "IceWebApplication.h"

#include <chrono>
#include <regex>

#include <ace/Log_Msg.h>

#include "BridgeSettings.h"
#include "CallbackSenderI.h"
#include "DemoTestSource.h"
#include "Utils/IceCallTimeouts.h"
#include "Utils/PathUtils.h"
#include "Utils/TextUtils.h"
#include "av_player/PipelineFactory.h"

namespace {

const char kAdapterName[] = "LumenDeck.Server";
const char kEndpointsProperty[] = "LumenDeck.Server.Endpoints";
const char kServantIdentity[] = "sess_webvideo";
const int kDefaultPort = 10000;

// The adapter listens on one TCP endpoint: the address of [LISTEN] ice_bind_address
// (127.0.0.1 unless configure.ini widens it), the port of [LISTEN] ice_port, else the -p of
// the properties file's Endpoints line, else 10000. No other address reaches the adapter,
// whatever the properties file says.
std::string AdapterEndpoints(const Ice::PropertiesPtr& properties)
{
    int port = BridgeSettings::IcePort();
    if (port < 0)
    {
        std::smatch m;
        const std::string configured = properties->getProperty(kEndpointsProperty);
        static const std::regex port_option("(^|\\s)-p\\s+(\\d{1,5})(\\s|$)");
        port = std::regex_search(configured, m, port_option) ? std::stoi(m[2].str()) : kDefaultPort;
        if (port > 65535)
            port = kDefaultPort;
    }
    return "tcp -h " + BridgeSettings::IceBindAddress() + " -p " + std::to_string(port);
}

}  // namespace

IceWebApplication* IceWebApplication::instance()
{
    // Never destroyed: dispatch threads may still reach it while the process ends.
    static IceWebApplication* app = new IceWebApplication();
    return app;
}

std::string IceWebApplication::ConfigPath()
{
    return SystemToUtf8(ProgramFilePath("config/lumendeck.config.server"));
}

void IceWebApplication::set_state(State state)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = state;
    }
    changed_.notify_all();
}

int IceWebApplication::open(void*)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ != kIdle)
            return 0;
        state_ = kStarting;
    }
    if (activate(THR_NEW_LWP | THR_DETACHED, 1) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D IceWebApplication::open() cannot start its thread\n"));
        set_state(kFailed);
        return -1;
    }
    return 0;
}

int IceWebApplication::svc()
{
    int rc = -1;
    try
    {
        Ice::PropertiesPtr properties = Ice::createProperties();
        properties->load(ConfigPath());
        slice::BoundCallTimeouts(properties);
        properties->setProperty(kEndpointsProperty, AdapterEndpoints(properties));
        Ice::InitializationData init;
        init.properties = properties;
        Ice::CommunicatorHolder holder(Ice::initialize(init, ICE_INT_VERSION));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            communicator_ = holder.communicator();
        }
        char name[] = "LumenDeck.exe";
        char* argv[] = {name, nullptr};
        rc = run(1, argv);
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D Ice::Exception in %s %s\n", "IceWebApplication::svc", e.what()));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        communicator_ = nullptr;
        adapter_ = nullptr;
        servant_ = nullptr;
        state_ = state_ == kStarting ? kFailed : kEnded;
    }
    changed_.notify_all();
    return rc;
}

int IceWebApplication::run(int argc, char* argv[])
{
    if (argc > 1)
    {
        ACE_ERROR((LM_ERROR, "%s too many arguments\n", argv[0]));
        set_state(kFailed);
        return 1;
    }
    Ice::CommunicatorPtr ic = communicator();
    int rc = 0;
    try
    {
        Ice::ObjectAdapterPtr adapter = ic->createObjectAdapter(kAdapterName);
        ACE_DEBUG((LM_INFO, "%D Ice::ObjectAdapterPtr createObjectAdapter() ...\n"));
        adapter->activate();
        IceUtil::Handle<CallbackSenderI> servant = new CallbackSenderI(ClassIdPipelineFactory(), ReadDemoTestSource());
        adapter->add(servant, Ice::stringToIdentity(kServantIdentity));
        for (const Ice::EndpointPtr& endpoint : adapter->getEndpoints())
            ACE_DEBUG((LM_INFO, "%D Endpoints:%s\n", endpoint->toString().c_str()));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            adapter_ = adapter;
            servant_ = servant;
        }
        set_state(kServing);
    }
    catch (const Ice::Exception& e)
    {
        // The service goes on without the web adapter; outgoing calls still work.
        ACE_ERROR((LM_ERROR, "%D Ice::Exception in %s %s\n", "IceWebApplication::run", e.what()));
        set_state(kClientOnly);
        rc = -1;
    }
    ACE_DEBUG((LM_INFO, "%D communicator()->waitForShutdown()...\n"));
    ic->waitForShutdown();
    return rc;
}

Ice::CommunicatorPtr IceWebApplication::communicator()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return communicator_;
}

Ice::ObjectAdapterPtr IceWebApplication::adapter()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return adapter_;
}

Ice::CommunicatorPtr IceWebApplication::wait_communicator(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return settled(); });
    return state_ == kServing || state_ == kClientOnly ? communicator_ : Ice::CommunicatorPtr();
}

Ice::ObjectAdapterPtr IceWebApplication::wait_adapter(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return settled(); });
    return state_ == kServing ? adapter_ : Ice::ObjectAdapterPtr();
}

void IceWebApplication::shutdown(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == kIdle)
        return;
    // A communicator still being made is waited for, so it is not left running.
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return settled(); });
    if (IceUtil::Handle<CallbackSenderI> servant = servant_)
    {
        lock.unlock();
        servant->stop();
        lock.lock();
    }
    if (communicator_)
        communicator_->shutdown();
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [this] { return state_ == kFailed || state_ == kEnded; });
}
