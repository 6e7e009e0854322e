/*
 * Wraps shell commands, the steady clock, polling and temporary files for the tests. TempDir
 * builds on the rest: its destructor removes the folder with a quoted command passed to
 * RunCommand.
 */
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

std::string ShellQuote(const std::string& s)
{
    std::string q = "'";
    // An embedded quote closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool RunCommand(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        out.append(buf, n);
    pclose(pipe);
    return out;
}

uint64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool WaitUntil(const std::function<bool()>& done, int timeout_ms)
{
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(timeout_ms);
    while (NowMs() < deadline)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The last check catches a condition that came true during the final sleep, and lets a timeout
    // of 0 test once.
    return done();
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TempDir::TempDir(const std::string& tag)
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + tag + "_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy. On
    // failure path_ stays empty and the destructor removes nothing.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()))
        path_ = buf.data();
}

TempDir::~TempDir()
{
    if (!path_.empty())
        RunCommand("rm -rf " + ShellQuote(path_));
}
