// Small helpers every C++ test folder needs: shell quoting and commands, a monotonic clock,
// polling with a deadline, whole-file reads and a self-removing temporary folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// `s` in single quotes for /bin/sh, with embedded quotes escaped.
std::string ShellQuote(const std::string& s);

// Runs a shell command; true when it exits with 0.
bool RunCommand(const std::string& command);

// What a shell command writes to its standard output ("" when it cannot run).
std::string CommandOutput(const std::string& command);

// Milliseconds of the steady clock.
uint64_t NowMs();

// Polls `done` every 10 ms until it holds; its last answer after `timeout_ms`.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms);

// The whole file as bytes ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);

// A fresh folder "<tag>_XXXXXX" under $TMPDIR (or /tmp), removed with its content on destruction.
class TempDir
{
public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
