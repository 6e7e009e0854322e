/*
 * Starts child stream processes and ends them again. A start checks the limit, finds a port,
 * spawns the program with that port as its only argument and gives the pid to ChildReaper, through
 * which state checks and kills then go. Callers poll StreamProcessState until the child listens,
 * then either abandon it at once or release it with a grace period.
 */
#include "StreamProcessStart.h"

#include <cstdlib>
#include <mutex>

#include <ace/Log_Msg.h>

#include "ChildProcess.h"
#include "StreamPort.h"
#include "Utils/IniFile.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"

namespace {
const size_t kMaxCommandLine = 1024;
}

std::string StreamProcessProgram(bool imos_live)
{
    if (imos_live)
        return InstallRoot() + "/private/Codec/StreamCodec/StreamAdapter/ImosPlatformSource_x86/" +
               os::ProgramFileName("ImosSourceShell");
    return InstallRoot() + "/private/Codec/Test/" + os::ProgramFileName("SourceProcessHost");
}

int StreamProcessLimit()
{
    // Read once: the program's settings (BridgeHost's) do not change while it runs.
    static const int limit = [] {
        const std::string text = ini::ReadString(PathAppend(ProgramDir(), "config/configure.ini"), "LIMIT",
                                                 "max_children");
        const int n = std::atoi(text.c_str());
        // Missing, zero, negative or non-numeric settings give 64, and large ones are cut: "0"
        // gives 64, "200" gives 200, "9999" gives 4096.
        return n <= 0 ? 64 : (n > 4096 ? 4096 : n);
    }();
    return limit;
}

int StartStreamProcess(const std::string& program, StreamPort& ports, StreamProcess* out)
{
    // The count and the start are one step, so concurrent starts cannot pass the limit together.
    static std::mutex starting;
    std::lock_guard<std::mutex> lock(starting);
    // Counts children adopted but not yet collected, so a kept spare takes up one place as well.
    const size_t running = ChildReaper::instance()->pending();
    if (running >= static_cast<size_t>(StreamProcessLimit()))
    {
        ACE_ERROR((LM_ERROR, "%D %d stream processes run, the limit ([LIMIT] max_children); nothing started\n",
                   static_cast<int>(running)));
        return -1;
    }
    // Up to 10 rounds of 10 candidates. The port is only probed, not reserved, so another process
    // can still take it before the child binds.
    const int port = ports.allocate(StreamPort::kRounds);
    if (port <= 0)
    {
        ACE_ERROR((LM_ERROR, "%D no free local port for the stream process, nothing started\n"));
        return -1;
    }
    const std::vector<std::string> argv = {program, std::to_string(port)};
    const std::string line = child::CommandLine(argv);
    if (line.size() > kMaxCommandLine)
    {
        ACE_ERROR((LM_ERROR, "%D stream process command line longer than %d characters\n",
                   static_cast<int>(kMaxCommandLine)));
        return -1;
    }
    std::string error;
    pid_t pid = child::Spawn(argv, &error);
    ACE_DEBUG((LM_INFO, "%D exec=>%s\n", line.c_str()));
    if (pid < 0)
    {
        ACE_ERROR((LM_ERROR, "%D stream process not started: %s\n", error.c_str()));
        return -1;
    }
    // Adopted even when out is null, so the child is collected in any case.
    ChildReaper::instance()->adopt(pid);
    if (out)
    {
        out->pid = pid;
        out->port = port;
    }
    return 0;
}

ChildState StreamProcessState(const StreamProcess& process)
{
    // Asked first, so that the port check is made only for a child that still runs.
    if (ChildReaper::instance()->has_exited(process.pid))
        return kChildEnded;
    return child::ListensOnLoopback(process.pid, process.port) ? kChildListening : kChildStarting;
}

void AbandonStreamProcess(const StreamProcess& process)
{
    if (process.pid <= 0)
        return;
    ACE_ERROR((LM_ERROR, "%D stream process %d (port %d) did not answer, ended\n", static_cast<int>(process.pid),
               process.port));
    // Can block the caller for up to 2 s while the child is collected.
    ChildReaper::instance()->kill_and_reap(process.pid);
}

void ReleaseStreamProcess(const StreamProcess& process)
{
    // Returns without waiting; the reaper sends the kill only if the child still runs after the
    // grace period.
    if (process.pid > 0)
        ChildReaper::instance()->kill_after(process.pid, kStreamProcessGraceMs);
}
