// Fuzz target: an install script of arbitrary bytes read line by line, each line turned into
// its command. Every line comes back whole (the bytes up to its "\n", less the "\r" of a
// "\r\n"), and a command never carries an end of line, a NUL byte or the placeholder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ScriptLineReader.h"
#include "ScriptRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string script(reinterpret_cast<const char*>(data), size);
    std::FILE* file = fmemopen(&script[0], size, "rb");
    if (!file)
        return 0;
    ScriptLineReader reader(file);
    std::string line;
    size_t offset = 0;
    const std::string placeholder = "/opt/app/";
    for (;;)
    {
        const ScriptLineReader::Result result = reader.next(&line);
        if (result == ScriptLineReader::kEnd)
            break;
        if (offset >= size)
            abort();  // a line past the end
        size_t end = script.find('\n', offset);
        if (end == std::string::npos)
            end = size;
        std::string expected = script.substr(offset, end - offset);
        if (!expected.empty() && expected.back() == '\r')
            expected.pop_back();
        offset = end + 1;
        if (result == ScriptLineReader::kTooLong)
        {
            if (expected.size() <= ScriptLineReader::kMaxLineBytes || !line.empty())
                abort();
            continue;
        }
        if (line != expected)
            abort();
        const ScriptCommand command = MakeScriptCommand(line, placeholder);
        if (command.kind == ScriptCommand::kRun &&
            (command.text.find_first_of(std::string("\n\0", 2)) != std::string::npos ||
             command.text.find("%~dp0") != std::string::npos))
            abort();
    }
    if (offset < size)
        abort();  // bytes left unread
    std::fclose(file);
    return 0;
}
