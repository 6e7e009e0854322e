/*
 * Runs the process's Ice communicator on a background thread and lets other threads fetch its
 * handles. StartOnce leads to open, which starts svc; svc calls main2 to create the communicator,
 * and main2 calls run, which activates the adapter and blocks until shutdown. state_ goes from
 * kStarting to kReady and then kEnded, or to kFailed when readiness is not reached. mutex_ guards
 * the handles and the two flags, and thread_done_ is set last, once the communicator has been
 * destroyed.
 */
#include "IceVideoApplication.h"

#include <chrono>
#include <thread>

#include <ace/Log_Msg.h>

#include "DadiveR3/ModuleHandle.h"
#include "Utils/IceCallTimeouts.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"
#include "Utils/TextUtils.h"

IceVideoApplication* IceVideoApplication::instance()
{
    // Never destroyed: dispatch threads may still reach it while the process ends.
    static IceVideoApplication* app = new IceVideoApplication();
    return app;
}

void IceVideoApplication::StartOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { instance()->open(); });
}

std::string IceVideoApplication::ConfigPath()
{
    std::string folder = RemoveFileSpec(os::ModuleFileName(xModuleHandle()));
    return SystemToUtf8(PathAppend(folder, "config/video.config.client"));
}

int IceVideoApplication::open(void*)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread exists, so a shutdown that comes right after waits for it instead
        // of returning early.
        started_ = true;
    }
    int rc = activate(THR_NEW_LWP | THR_DETACHED, 1);
    if (rc != 0)
    {
        ACE_ERROR((LM_ERROR, "%D IceVideoApplication::open() cannot start its thread\n"));
        state_ = kFailed;
        std::lock_guard<std::mutex> lock(mutex_);
        thread_done_ = true;
    }
    return rc;
}

int IceVideoApplication::close(u_long)
{
    return 0;
}

int IceVideoApplication::svc()
{
    const std::string config = ConfigPath();
    const char* argv[] = {"RemoteSessionSource.exe", nullptr};
    int rc = main2(1, argv, config.c_str());
    // kReady here means run got as far as an active adapter, so this is a normal end; otherwise
    // the start failed.
    if (state_.load() != kReady)
        state_ = kFailed;
    else
        state_ = kEnded;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // main2 has destroyed the communicator by now; a caller that still holds a copy of the
        // handle gets Ice exceptions from it.
        communicator_ = nullptr;
        adapter_ = nullptr;
        thread_done_ = true;
    }
    ended_.notify_all();
    return rc;
}

int IceVideoApplication::main2(int argc, const char* argv[], const char* config_file)
{
    try
    {
        Ice::PropertiesPtr properties = Ice::createProperties();
        // A file that cannot be loaded throws, which ends in -1 and kFailed.
        properties->load(config_file);
        slice::BoundCallTimeouts(properties);  // every outgoing call here is a control call
        Ice::InitializationData init;
        init.properties = properties;
        // The holder destroys the communicator when this scope is left, by return or by exception.
        Ice::CommunicatorHolder holder(Ice::initialize(init, ICE_INT_VERSION));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            communicator_ = holder.communicator();
        }
        std::vector<char*> args;
        for (int i = 0; i < argc; ++i)
            args.push_back(const_cast<char*>(argv[i]));
        args.push_back(nullptr);
        return run(argc, args.data());
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D Ice::Exception in %s %s\n", "IceVideoApplication::main2", e.what()));
        return -1;
    }
}

int IceVideoApplication::run(int argc, char* argv[])
{
    if (argc > 1)
    {
        ACE_ERROR((LM_ERROR, "%s too many arguments\n", argv[0]));
        return 1;
    }
    try
    {
        Ice::CommunicatorPtr ic = communicator();
        Ice::ObjectAdapterPtr adapter = ic->createObjectAdapter("");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            adapter_ = adapter;
        }
        ACE_DEBUG((LM_INFO, "%D Ice::ObjectAdapterPtr adapter ->activate() ...\n"));
        adapter->activate();
        for (const Ice::EndpointPtr& endpoint : adapter->getEndpoints())
            ACE_DEBUG((LM_INFO, "%D Endpoints:%s\n", endpoint->toString().c_str()));
        // Set after activate, so a caller that sees kReady can fetch a working adapter.
        state_ = kReady;
        ended_.notify_all();
        ACE_DEBUG((LM_INFO, "%D communicator()->waitForShutdown()...\n"));
        ic->waitForShutdown();
        return 0;
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D Ice::Exception in %s %s\n", "IceVideoApplication::run", e.what()));
        return -1;
    }
}

Ice::CommunicatorPtr IceVideoApplication::communicator()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return communicator_;
}

Ice::ObjectAdapterPtr IceVideoApplication::adapter()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return adapter_;
}

bool IceVideoApplication::wait_ready(int timeout_ms, int poll_ms)
{
    // waited adds up the sleeps, so the wait can overrun by up to one poll: with 100 and 40 the
    // state is checked at 0, 40, 80 and 120 ms. poll_ms must be above 0, or the timeout is never
    // reached.
    for (int waited = 0;; waited += poll_ms)
    {
        int state = state_.load();
        if (state == kReady)
            return true;
        if (state == kFailed || state == kEnded || waited >= timeout_ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
}

void IceVideoApplication::shutdown(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_)
        return;
    // A communicator still being created is waited for, so it is not left running.
    ended_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [this] { return thread_done_ || state_.load() != kStarting; });
    // Makes waitForShutdown return in run, and the thread then unwinds through main2 and svc.
    if (communicator_)
        communicator_->shutdown();
    // Waiting releases mutex_, which svc needs to set thread_done_. With the wait above, the whole
    // call can take twice timeout_ms.
    ended_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return thread_done_; });
}
