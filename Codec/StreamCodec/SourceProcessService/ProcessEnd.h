// How the child stream process ends itself: its log is flushed (bounded, so a stuck writer
// cannot keep the process alive), then the process ends at once with _exit, running no
// destructor and no Ice shutdown.
#pragma once

namespace process_end {

enum { kLogFlushMs = 1000 };

[[noreturn]] void EndOwnProcess(int exit_code);

}  // namespace process_end
