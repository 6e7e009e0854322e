/*
 * Brings the process up in start() and then parks the calling thread in wait(). start() checks the
 * port, sets the configuration file, opens the log, creates the stream adapter and last opens the
 * Ice side. wait() does not return, so the process has to be ended from another thread.
 */
#include "Cx_SourceProcessService.h"

#include <ace/Log_Msg.h>

#include "DadiveR3/ModuleHandle.h"
#include "ServicePort.h"
#include "StreamProcessAdapter.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/Configure.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"
#include "ice_impl/IceNetApplication.h"

int Cx_SourceProcessService::start(int argc, char** argv)
{
    if (argc < 2)
    {
        ACE_ERROR((LM_ERROR, "%D Usage: process.exe [port]\n"));
        return -1;
    }
    // Checked before anything starts: a bad port would serve where the parent cannot look.
    const int port = ParseServicePort(argv[1]);
    if (port < 0)
    {
        ACE_ERROR((LM_ERROR, "%D Usage: process.exe [port] (bad port \"%s\")\n", argv[1]));
        return -1;
    }

    const std::string folder = RemoveFileSpec(os::ModuleFileName(xModuleHandle()));
    Configure::instance()->set_file(PathAppend(folder, "config/configure.ini").c_str());
    ZQACE_Logging_Strategy::instance()->open_log(ProgramFilePath("log\\Process.log").c_str(), "Process.exe",
                                                 ZQACE_Logging_Strategy::kDefaultMaxSize, 20,
                                                 ZQACE_Logging_Strategy::kFlagConsole |
                                                     ZQACE_Logging_Strategy::kFlagFile);

    // Called for its side effect; the watchdog's silence clock starts here, before the port is
    // served.
    StreamProcessAdapter::instance();
    // Must precede open(): the thread started there reads the port to build its endpoint.
    IceNetApplication::instance()->set_port(port);
    // Only starts the thread, so the 0 below does not mean the port is bound; if binding fails,
    // that thread ends the process.
    IceNetApplication::instance()->open();
    ACE_DEBUG((LM_INFO, "%D Cx_SourceProcessService::start() ...\n"));
    return 0;
}

int Cx_SourceProcessService::reserved_option(int32_t)
{
    return 0;
}

int Cx_SourceProcessService::wait()
{
    for (;;)
        os::Sleep(1000);
    return 0;
}

int Cx_SourceProcessService::reserved_idle()
{
    return 0;
}
