/*
 * Keeps at most one child process running in advance, in a slot guarded by mutex_. refill fills
 * the slot; take empties it and hands the process over, or kills it when it does not fit. After a
 * successful take the caller has to end the process.
 */
#include "SpareStreamProcess.h"

#include <cstdlib>

#include <ace/Log_Msg.h>

#include "ChildProcess.h"
#include "DadiveR3/ModuleHandle.h"
#include "Utils/IniFile.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"
#include "Utils/TimeEventEx.h"

SpareStreamProcess* SpareStreamProcess::instance()
{
    static SpareStreamProcess* spare = new SpareStreamProcess();  // lives as long as the process
    return spare;
}

bool SpareStreamProcess::Enabled()
{
    const std::string file =
        PathAppend(RemoveFileSpec(os::ModuleFileName(xModuleHandle())), "config/configure.ini");
    return std::atoi(ini::ReadString(file, "STREAM_PROCESS", "spare_child", "0").c_str()) == 1;
}

bool SpareStreamProcess::take(const std::string& program, StreamProcess* out)
{
    StreamProcess spare;
    bool fresh = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!held_)
            return false;
        // The slot is emptied under the lock whatever follows, so two callers cannot get the same
        // process, and the slower checks and the kill run unlocked.
        held_ = false;
        spare = process_;
        fresh = program_ == program && MonotonicMs() - started_ms_ < static_cast<uint64_t>(kMaxAgeMs);
    }
    if (fresh && StreamProcessState(spare) != kChildEnded)
    {
        ACE_DEBUG((LM_INFO, "%D stream process %d (port %d) taken from spare\n", static_cast<int>(spare.pid),
                   spare.port));
        *out = spare;
        return true;
    }
    ChildReaper::instance()->kill_and_reap(spare.pid);
    return false;
}

void SpareStreamProcess::refill(const std::string& program, StreamPort& ports)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock stays held through the start, so concurrent refills cannot both start a process.
    if (held_)
        return;
    StreamProcess started;
    if (StartStreamProcess(program, ports, &started) < 0)
        return;
    process_ = started;
    program_ = program;
    started_ms_ = MonotonicMs();
    held_ = true;
}

bool SpareStreamProcess::held()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}
