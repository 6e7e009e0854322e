// The one place where Windows calls of the original design map to POSIX (docs/porting.md).
#pragma once

#include <string>

#include "../DadiveR3/XPlatform.h"

namespace os {

// "X.dll" -> "X.so", "X.exe" -> "X"; other names unchanged. Keeps any folder part.
std::string LibraryFileName(const std::string& name);

// File name of the shared library with base name `base`: "MediaPipeline" -> "MediaPipeline.so".
std::string SharedLibraryName(const std::string& base);

// Name of the program file with base name `base` ("SourceProcessHost").
std::string ProgramFileName(const std::string& base);

// Base address of an already loaded module named `name` (after LibraryFileName), or null.
// Never loads anything.
HMODULE FindLoadedModule(const std::string& name);

// Loads a library by path (RTLD_NOW | RTLD_LOCAL); returns its base address or null.
// `error` receives dlerror() on failure.
HMODULE LoadLibrary(const std::string& path, std::string* error = nullptr);

// Exported symbol of a loaded module (null module: the main program).
void* GetProcAddress(HMODULE module, const char* name);

// Full path of a loaded module's file; null module: the running executable.
std::string ModuleFileName(HMODULE module);

// The module that contains `address`.
HMODULE ModuleOfAddress(const void* address);

void Sleep(unsigned milliseconds);

// Console title (an xterm title sequence on a terminal; nothing otherwise).
void SetConsoleTitle(const char* title);

// "Debugger output": stderr, never stdout.
void DebugOutput(const char* text);

// True when a tracer (debugger) is attached to this process.
bool DebuggerAttached();

// Ignores SIGPIPE for the whole process (every host calls this first).
void IgnoreSigpipe();

// Hands the allocator's free memory back to the system (glibc keeps freed blocks of every
// thread's arena otherwise). True when some was returned.
bool ReturnFreeMemory();

// At most `count` malloc arenas, unless MALLOC_ARENA_MAX says otherwise. glibc's default, 8 a
// core, lets a host with a thousand threads keep tens of MiB in arenas that malloc_trim cannot
// give back after they are empty of all but a few blocks.
void LimitAllocatorArenas(int count);

// Resident size of this process in bytes (0 when it cannot be read).
long long ResidentBytes();

}  // namespace os
