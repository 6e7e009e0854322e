/*
 * Hosts the Ice server on a detached thread: open() starts svc(), which loads the configuration,
 * creates the communicator and hands over to run(). run() binds the adapter to the loopback
 * endpoint, adds the servant and blocks until the communicator shuts down. The port has to be set
 * before open(). A failure on the way gives a nonzero result, on which svc() ends the whole
 * process.
 */
#include "IceNetApplication.h"

#include <ace/Log_Msg.h>

#include "DadiveR3/ModuleHandle.h"
#include "IceSessionVideoV2Impl.h"
#include "ProcessEnd.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"
#include "Utils/TextUtils.h"

IceNetApplication* IceNetApplication::instance()
{
    // Never destroyed: the process ends with _exit.
    static IceNetApplication* app = new IceNetApplication();
    return app;
}

std::string IceNetApplication::EndpointText(int port)
{
    return "default -h 127.0.0.1 -p " + std::to_string(port);
}

std::string IceNetApplication::ConfigPath()
{
    std::string folder = RemoveFileSpec(os::ModuleFileName(xModuleHandle()));
    return SystemToUtf8(PathAppend(folder, "config/process.config.server"));
}

int IceNetApplication::open(void*)
{
    return activate(THR_NEW_LWP | THR_DETACHED, 1);
}

int IceNetApplication::close(u_long)
{
    return 0;
}

int IceNetApplication::svc()
{
    int rc = -1;
    try
    {
        Ice::PropertiesPtr properties = Ice::createProperties();
        properties->load(ConfigPath());
        Ice::InitializationData init;
        init.properties = properties;
        // The holder destroys the communicator when this block is left, so run() must not return
        // while requests are to be served.
        Ice::CommunicatorHolder holder(Ice::initialize(init, ICE_INT_VERSION));
        communicator_ = holder.communicator();
        char name[] = "SourceProcessServic.exe";
        char* argv[] = {name, nullptr};
        // The argument list is made up here with just a program name, which passes run()'s check
        // that argc is at most 1.
        rc = run(1, argv);
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D Ice::Exception in %s %s\n", "IceNetApplication::main", e.what()));
    }
    // 0 comes back only after an orderly shutdown of the communicator; then just this thread ends,
    // and the process is left to the watchdog.
    if (rc != 0)
    {
        // Nobody can reach this process: end now instead of waiting for the silence limit.
        ACE_ERROR((LM_ERROR, "%D IceNetApplication cannot serve port %d, exit\n", port_));
        process_end::EndOwnProcess(kExitIceFailed);
    }
    return rc;
}

int IceNetApplication::run(int argc, char* argv[])
{
    if (argc > 1)
    {
        ACE_ERROR((LM_ERROR, "%s too many arguments\n", argv[0]));
        return 1;
    }
    try
    {
        const std::string endpoints = EndpointText(port_);
        // Must come before createObjectAdapter(), which reads its endpoints from this property. It
        // also replaces any value from the configuration file, so the command line decides the
        // port.
        communicator_->getProperties()->setProperty("Process.Server.Endpoints", endpoints);
        ACE_DEBUG((LM_INFO, "%D setProperty=>Process.Server:%s\n", endpoints.c_str()));
        ACE_DEBUG((LM_INFO, "%D Ice::ObjectAdapterPtr createObjectAdapter() ...\n"));
        adapter_ = communicator_->createObjectAdapter("Process.Server");
        // Registered before activation: the first request that gets through finds the servant.
        adapter_->add(new N::IceSessionVideoV2Impl(), Ice::stringToIdentity("sess_video_v2"));
        adapter_->activate();
        for (const Ice::EndpointPtr& endpoint : adapter_->getEndpoints())
            ACE_DEBUG((LM_INFO, "%D Endpoints:%s\n", endpoint->toString().c_str()));
        // Set once the adapter accepts requests, and not cleared after shutdown.
        ready_ = true;
        ACE_DEBUG((LM_INFO, "%D communicator()->waitForShutdown()...\n"));
        communicator_->waitForShutdown();
        return 0;
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D Ice::Exception in %s %s\n", "IceNetApplication::run", e.what()));
        return -1;
    }
}
