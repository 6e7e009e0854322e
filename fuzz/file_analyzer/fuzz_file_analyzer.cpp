// Fuzz target: FileAnalyzer over arbitrary bytes as a media file: open (the play-time estimate
// included), read frames, seek (past the end too), read again. FFmpeg's demuxers themselves
// are not instrumented; the target checks what the analyzer does with what they hand it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavutil/log.h>
}

#include "FileAnalyzer.h"

namespace {

std::string TempFile()
{
    static std::string path = [] {
        ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);  // the reader's log lines are not the point
        av_log_set_level(AV_LOG_QUIET);
        char name[] = "/tmp/fuzz_analyzer_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    static const bool cleanup = std::atexit([] { unlink(path.c_str()); }) == 0;
    (void)cleanup;
    return path;
}

void ReadSome(FileAnalyzer& a, std::vector<char>& buf, int limit)
{
    int type = 0, len = 0;
    int64_t ts = 0;
    for (int i = 0; i < limit && a.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) == 0; ++i)
        if (len < 0 || len > static_cast<int>(buf.size()) || (type != 1 && type != 2))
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
    static std::vector<char> buf(1 << 20);
    FileAnalyzer a;
    if (a.open_file(path) == 0)
    {
        a.get_video_codecid();
        a.get_frame_rate();
        ReadSome(a, buf, 50);
        a.set_pos(a.get_playtime() / 2);
        ReadSome(a, buf, 5);
        a.set_pos(0);
        ReadSome(a, buf, 5);
        a.set_pos(a.get_playtime() + 1000);  // past the end: the last key frame
        ReadSome(a, buf, 5);
    }
    a.close_file();
    return 0;
}
