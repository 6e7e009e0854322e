/*
 * Runs an install script as shell commands, one line at a time. RunInstallScript opens the file
 * and passes it to RunScriptLines, which reads each line, lets MakeScriptCommand classify it and
 * fill in the folder placeholder, and hands runnable text to the given runner. A failing command
 * is reported on stderr and the script goes on, so the final result tells only whether the script
 * could be opened and read to its end.
 */
#include "ScriptRunner.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "ScriptLineReader.h"
#include "Utils/PathUtils.h"
#include "Utils/TextUtils.h"

namespace {

// The batch-file placeholder for the script's own folder.
const char kPlaceholder[] = "%~dp0";

// An empty line counts as blank too, since the search finds nothing in it.
bool IsBlank(const std::string& line)
{
    return line.find_first_not_of(" \t\r\v\f") == std::string::npos;
}

std::string DescribeStatus(int status)
{
    // -1 is an error of system() itself and no wait status, so it is tested before the macros take
    // the value apart. On Linux a status of 256 reads as exit status 1.
    if (status == -1)
        return "no shell could be started";
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

}  // namespace

ScriptCommand MakeScriptCommand(const std::string& line, const std::string& placeholder)
{
    ScriptCommand command;
    // The command later travels as a C string, which would end at the NUL and run only the first
    // part of the line.
    if (line.find('\0') != std::string::npos)
        command.kind = ScriptCommand::kNulByte;
    else if (IsBlank(line))
        command.kind = ScriptCommand::kBlank;
    else
    {
        command.kind = ScriptCommand::kRun;
        command.text = ReplaceAll(line, kPlaceholder, placeholder);
    }
    return command;
}

bool RunScriptLines(std::FILE* file, const std::string& placeholder, bool verbose, const CommandRunner& run)
{
    ScriptLineReader reader(file);
    std::string line;
    for (;;)
    {
        const ScriptLineReader::Result result = reader.next(&line);
        if (result == ScriptLineReader::kEnd)
            break;
        const unsigned number = reader.line_number();
        // The reader returns an over-long line as empty text, which MakeScriptCommand would class
        // as blank and drop without a message.
        const ScriptCommand command = result == ScriptLineReader::kTooLong
                                          ? ScriptCommand{ScriptCommand::kTooLong, std::string()}
                                          : MakeScriptCommand(line, placeholder);
        switch (command.kind)
        {
        case ScriptCommand::kBlank:
            continue;
        case ScriptCommand::kTooLong:
            std::fprintf(stderr, "Installer: line %u is longer than %d bytes: not run\n", number,
                         static_cast<int>(ScriptLineReader::kMaxLineBytes));
            continue;
        case ScriptCommand::kNulByte:
            std::fprintf(stderr, "Installer: line %u holds a NUL byte: not run\n", number);
            continue;
        case ScriptCommand::kRun:
            break;
        }
        if (verbose)
            std::printf("exec: %s\n", command.text.c_str());
        // The command writes to the same console: what we printed goes out first.
        std::fflush(stdout);
        std::fflush(stderr);
        const int status = run(command.text);
        if (status != 0)
            std::fprintf(stderr, "Installer: line %u failed (%s): %s\n", number, DescribeStatus(status).c_str(),
                         command.text.c_str());
    }
    // The reader reports end of file and a read error alike as kEnd; only the stream's error flag
    // tells them apart.
    if (std::ferror(file))
    {
        std::fprintf(stderr, "Installer: reading the script failed after line %u\n", reader.line_number());
        return false;
    }
    return true;
}

int RunInstallScript(const std::string& script_path, const std::string& placeholder, bool verbose)
{
    std::FILE* file = std::fopen(script_path.c_str(), "rb");
    struct stat st;
    // On Linux fopen can open a directory for reading and only the reads fail, so directories are
    // turned away here as if the open had failed.
    if (file && (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)))
    {
        std::fclose(file);
        file = nullptr;
    }
    if (!file)
    {
        std::printf("File: %s fail\n", script_path.c_str());
        std::fflush(stdout);
        return -1;
    }
    const bool read_whole =
        RunScriptLines(file, placeholder, verbose, [](const std::string& command) { return std::system(command.c_str()); });
    std::fclose(file);
    std::fflush(stdout);
    return read_whole ? 0 : -1;
}

// An absolute name is used as it is; others are taken in the program's folder, not in the current
// one.
std::string ScriptPath(const std::string& program_dir, const std::string& name)
{
    const std::string path = ToSlashes(name);
    if (!path.empty() && path[0] == '/')
        return path;
    return PathAppend(program_dir, path);
}
