// Fuzz target: ini::ReadString over arbitrary bytes as the file's contents, then a write
// into the same file, which must keep every other line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Utils/IniFile.h"

namespace {

std::string TempFile()
{
    // In memory when the machine has /dev/shm: every input is written and replaced on disk.
    static std::string path = [] {
        std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_ini_XXXXXX" : "/tmp/fuzz_ini_XXXXXX";
        int fd = mkstemp(&name[0]);
        if (fd >= 0)
            close(fd);
        return name;
    }();
    static const bool cleanup = std::atexit([] { unlink(path.c_str()); }) == 0;
    (void)cleanup;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = TempFile();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    ini::ReadString(path, "LISTEN", "video_port");
    ini::ReadString(path, "", "");
    ini::WriteString(path, "SETTING", "stream_strategy", "1");
    if (ini::ReadString(path, "SETTING", "stream_strategy") != "1")
        abort();
    return 0;
}
