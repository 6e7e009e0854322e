#include "../Platform.h"

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace os {

namespace {

bool EndsWithNoCase(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    return s.size() >= n && strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

// The dlopen handle of a module given by base address (never loads a new one).
void* HandleOfModule(HMODULE module)
{
    if (!module)
        return dlopen(nullptr, RTLD_NOW);
    Dl_info info;
    if (!dladdr(module, &info) || !info.dli_fname)
        return nullptr;
    void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!h)  // the main program cannot be reopened by name
        h = dlopen(nullptr, RTLD_NOW);
    return h;
}

HMODULE BaseOfHandle(void* handle)
{
    if (!handle)
        return nullptr;
    struct link_map* lm = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm)
        return nullptr;
    // For a shared object the load bias is its base address, the same value dladdr reports.
    return reinterpret_cast<HMODULE>(lm->l_addr);
}

}  // namespace

std::string LibraryFileName(const std::string& name)
{
    if (EndsWithNoCase(name, ".dll"))
        return name.substr(0, name.size() - 4) + ".so";
    if (EndsWithNoCase(name, ".exe"))
        return name.substr(0, name.size() - 4);
    return name;
}

std::string SharedLibraryName(const std::string& base)
{
    return LibraryFileName(base + ".dll");
}

std::string ProgramFileName(const std::string& base)
{
    return LibraryFileName(base + ".exe");
}

HMODULE FindLoadedModule(const std::string& name)
{
    std::string file = LibraryFileName(name);
    if (file.find_last_of('.') == std::string::npos || file.find_last_of('.') < file.find_last_of('/') + 1)
        file = SharedLibraryName(file);
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return BaseOfHandle(h);
}

HMODULE LoadLibrary(const std::string& path, std::string* error)
{
    void* h = dlopen(LibraryFileName(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
    {
        if (error)
        {
            const char* e = dlerror();
            *error = e ? e : "unknown dlopen error";
        }
        return nullptr;
    }
    return BaseOfHandle(h);
}

void* GetProcAddress(HMODULE module, const char* name)
{
    void* h = HandleOfModule(module);
    return h ? dlsym(h, name) : nullptr;
}

std::string ModuleFileName(HMODULE module)
{
    if (!module)
    {
        char buf[PATH_MAX + 1];
        ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    Dl_info info;
    if (!dladdr(module, &info) || !info.dli_fname)
        return std::string();
    char resolved[PATH_MAX + 1];
    if (realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

HMODULE ModuleOfAddress(const void* address)
{
    Dl_info info;
    if (!dladdr(address, &info))
        return nullptr;
    return info.dli_fbase;
}

void Sleep(unsigned milliseconds)
{
    struct timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}

void SetConsoleTitle(const char* title)
{
    if (title && isatty(STDOUT_FILENO))
    {
        std::printf("\033]0;%s\007", title);
        std::fflush(stdout);
    }
}

void DebugOutput(const char* text)
{
    if (text)
        std::fputs(text, stderr);
}

bool DebuggerAttached()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 10, "TracerPid:") == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}

void IgnoreSigpipe()
{
    signal(SIGPIPE, SIG_IGN);
}

bool ReturnFreeMemory()
{
    return malloc_trim(0) != 0;
}

void LimitAllocatorArenas(int count)
{
    const char* set = std::getenv("MALLOC_ARENA_MAX");
    if (set && *set)
        return;
    mallopt(M_ARENA_MAX, count);
}

long long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace os
