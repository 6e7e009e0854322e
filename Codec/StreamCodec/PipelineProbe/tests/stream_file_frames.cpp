// Test program: a stream file's header and frames as MediaFileKit's own reader (FileAnalyzerZQ)
// hands them out, to compare with what PipelineProbe received.
//
// usage: stream_file_frames FILE PAYLOADS
// stdout: "header magic:<0|1> vcodecid:<id>", one "frame type:<t> len:<n> ts:<ms>" per frame,
// then "frames:<count>"; the frames' bytes, back to back, go to PAYLOADS.
// Exit 0 when the file opened, 1 when it did not, 2 on a usage error.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "FileAnalyzerZQ.h"
#include "StreamFileFormat.h"

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: stream_file_frames FILE PAYLOADS\n");
        return 2;
    }
    FILE* payloads = std::fopen(argv[2], "wb");
    if (!payloads)
    {
        std::perror(argv[2]);
        return 2;
    }
    FileAnalyzerZQ reader;
    if (reader.open_file(argv[1]) != 0)
    {
        std::fprintf(stderr, "stream_file_frames: %s does not open\n", argv[1]);
        std::fclose(payloads);
        return 1;
    }
    StreamHeader1 header;
    reader.get_stream_header(header);
    std::printf("header magic:%d vcodecid:%d\n",
                StreamHeader1::IsHeader(header.data(), StreamHeader1::kSize) ? 1 : 0, reader.get_video_codecid());

    std::vector<char> buf(zqfile::kMaxPayload);
    int frames = 0;
    int type = 0;
    int len = 0;
    int64_t ts = 0;
    while (reader.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) == 0)
    {
        std::printf("frame type:%d len:%d ts:%" PRId64 "\n", type, len, ts);
        std::fwrite(buf.data(), 1, static_cast<size_t>(len), payloads);
        ++frames;
    }
    std::printf("frames:%d\n", frames);
    reader.close_file();
    return std::fclose(payloads) == 0 ? 0 : 2;
}
