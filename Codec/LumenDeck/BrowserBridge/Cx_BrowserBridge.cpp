#include "Cx_BrowserBridge.h"

#include <ace/Log_Msg.h>

#include "AccessPolicy.h"
#include "BridgeSettings.h"
#include "FrameMemoryBudget.h"
#include "Session_Cmd_Parser_Http.h"
#include "Session_Cmd_Parser_HttpYuv.h"
#include "StartupDownloadTest.h"
#include "Thread_Per_Connection_Server.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/Configure.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"
#include "Utils/TextUtils.h"
#include "av_player/PlayerSessions.h"
#include "av_player/FrameSourceChoice.h"
#include "av_stream/AVStreamAttemper.h"
#include "ice_impl/IceWebApplication.h"
#include "session/Session_Factory.h"

int Cx_BrowserBridge::run(int argc, char** argv)
{
    // A page that closes its connection mid-send must not end the process.
    os::IgnoreSigpipe();
    os::SetConsoleTitle("BridgeHost");

    Configure* config = Configure::instance();
    config->set_file(ProgramFilePath("config/configure.ini").c_str());
    config->set_string("PATH", "bin", ReplaceAll(ProgramDir(), "\\", "/").c_str());
    config->set_string("PATH", "workspace", ReplaceAll(InstallRoot(), "\\", "/").c_str());
    config->set_string("PATH", "www", ReplaceAll(ProgramFilePath("\\www\\"), "\\", "/").c_str());
    config->set_string("PATH", "www-gzip", ReplaceAll(ProgramFilePath("\\www-gzip\\"), "\\", "/").c_str());

    ZQACE_Logging_Strategy::instance()->open_log(ProgramFilePath("log\\LumenDeck.log").c_str(), "LumenDeck.exe",
                                                 52428800, 20, 3);

    const int video_port = config->get_int("LISTEN", "video_port", 0);
    Session_Factory::instance()->init();

    const std::string bind_address = BridgeSettings::BindAddress();
    const int max_connections = BridgeSettings::MaxConnections();
    const int command_port = BridgeSettings::CommandPort();
    // Which pages may drive the service and read its pictures; shared by both servers.
    const AccessPolicy* policy = new AccessPolicy(AccessPolicy::FromSettings({command_port, video_port}));
    // Both servers live until the process ends.
    Thread_Per_Connection_Server* command_server = new Thread_Per_Connection_Server(
        command_port, new Session_Cmd_Parser_Http(policy), bind_address, max_connections);
    command_server->open();
    Thread_Per_Connection_Server* frame_server = new Thread_Per_Connection_Server(
        video_port, new Session_Cmd_Parser_HttpYuv(ChooseFrameSource(), FrameMemoryBudget::instance(), policy),
        bind_address, max_connections);
    frame_server->open();

    // The long-lived tasks, in this order: the Ice side (communicator, adapter "LumenDeck.Server"
    // and the Demo servant), the talkback registry's watchdog, the player registry's
    // housekeeping (stops and forgets sessions nobody asks for).
    IceWebApplication::instance()->open();
    AVStreamAttemper::instance()->open();
    PlayerSessions::instance()->housekeeping.open();

    // Start-up test: with "test" (exactly) as the first argument, the download test runs
    // here, on this thread, and run returns once it has ended.
    if (AsksForDownloadTest(argc, argv))
        RunDownloadTest(DownloadTestSettings::FromConfigure());
    return 0;
}

int Cx_BrowserBridge::wait()
{
    for (;;)
        os::Sleep(1000);
}
