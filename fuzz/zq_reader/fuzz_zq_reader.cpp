// Fuzz target: FileAnalyzerZQ over arbitrary bytes as a stream file: open, read every frame
// (the reader must always end), seek to a few places and read again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <ace/Log_Msg.h>

#include "FileAnalyzerZQ.h"

namespace {

std::string TempFile()
{
    static std::string path = [] {
        ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);  // the reader's log lines are not the point
        char name[] = "/tmp/fuzz_zq_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    return path;
}

void ReadSome(FileAnalyzerZQ& r, std::vector<char>& buf, int limit)
{
    int type = 0, len = 0;
    int64_t ts = 0;
    for (int i = 0; i < limit && r.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) == 0; ++i)
        if (len < 0 || len > static_cast<int>(buf.size()))
            __builtin_trap();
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
    static std::vector<char> buf(1 << 21);
    FileAnalyzerZQ r;
    if (r.open_file(path) != 0)
        return 0;
    ReadSome(r, buf, 100000);
    const int64_t playtime = r.get_playtime();
    for (int64_t at : {int64_t(0), playtime / 2, playtime, playtime + 1000, int64_t(-5)})
    {
        r.set_pos(at);
        ReadSome(r, buf, 3);
    }
    StreamHeader1 h;
    r.get_stream_header(h);
    r.close_file();
    return 0;
}
