/*
 * Ends the process by _exit, which leaves stdio buffers unwritten, hence the explicit flushes of
 * stdout and stderr.
 */
#include "ProcessEnd.h"

#include <cstdio>
#include <unistd.h>

#include "Utils/AceLogStrategy.h"

namespace process_end {

void EndOwnProcess(int exit_code)
{
    ZQACE_Logging_Strategy::instance()->flush(kLogFlushMs);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(exit_code);
}

}  // namespace process_end
