// The install-script runner: every line of the script goes to /bin/sh in turn, with "%~dp0"
// replaced by the Installer's own folder and a "/".
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// What a line turned into, before it runs.
struct ScriptCommand
{
    enum Kind
    {
        kRun,      // `text` is the command to run
        kBlank,    // empty or white space only: skipped
        kNulByte,  // the line holds a NUL byte, which a shell command cannot carry: not run
        kTooLong,  // the line is longer than the reader keeps: not run
    };
    Kind kind = kBlank;
    std::string text;
};

// The command of one script line (already without its end of line): "%~dp0" -> `placeholder`.
ScriptCommand MakeScriptCommand(const std::string& line, const std::string& placeholder);

// Runs a command and returns its wait status (as std::system does; -1 when no shell started).
using CommandRunner = std::function<int(const std::string& command)>;

// Runs the script `file` line by line with `run`; a failing line is reported on stderr and the
// script goes on. With `verbose` each command is echoed first ("exec: %s").
// Returns false when reading the script failed part-way.
bool RunScriptLines(std::FILE* file, const std::string& placeholder, bool verbose, const CommandRunner& run);

// The Installer's script job: opens `script_path` (printing "File: <path> fail" and
// returning -1 when it cannot) and runs it through /bin/sh; returns 0, or -1 when the script
// could not be read to its end.
int RunInstallScript(const std::string& script_path, const std::string& placeholder, bool verbose);

// Script path of the command line's script name: relative names are taken in `program_dir`.
std::string ScriptPath(const std::string& program_dir, const std::string& name);
