/*
 * Creates one Ice communicator and hands the same one to later callers, holding the mutex
 * throughout so that simultaneous first calls cannot make two.
 */
#include "IceClientCommunicator.h"

#include <mutex>

#include <Ice/Initialize.h>
#include <Ice/Properties.h>
#include <ace/Log_Msg.h>

Ice::CommunicatorPtr IceClientCommunicator()
{
    static std::mutex mutex;
    // Never destroyed: a call may still be under way while the process ends.
    static Ice::CommunicatorPtr* communicator = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (communicator)
        return *communicator;
    try
    {
        Ice::InitializationData init;
        init.properties = Ice::createProperties();
        // Units differ by setting: 65536 is in kilobytes, so a message may reach 64 MB, while
        // 15000 and 3000 are milliseconds, 15 s for a call and 3 s to connect.
        const char* settings[][2] = {
            {"Ice.MessageSizeMax", "65536"},
            {"Ice.Default.Host", "127.0.0.1"},
            {"Ice.ACM.Close", "0"},
            {"Ice.ACM.Heartbeat", "3"},
            {"Ice.ACM.Timeout", "30"},
            {"Ice.ThreadPool.Client.Size", "4"},
            {"Ice.ThreadPool.Client.SizeMax", "32"},
            {"Ice.ThreadPool.Client.SizeWarn", "0"},
            {"Ice.Default.InvocationTimeout", "15000"},
            {"Ice.Override.ConnectTimeout", "3000"},
        };
        for (const auto& s : settings)
            init.properties->setProperty(s[0], s[1]);
        // The pointer is set only once initialize has returned; if that throws, it stays null and
        // the next call tries again.
        communicator = new Ice::CommunicatorPtr(Ice::initialize(init));
        return *communicator;
    }
    catch (const Ice::Exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D BrowserBridge Ice communicator cannot start: %s\n", e.what()));
    }
    return Ice::CommunicatorPtr();
}
