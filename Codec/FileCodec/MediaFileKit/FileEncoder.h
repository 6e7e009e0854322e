// Encoded H.264 frames (Annex B, one frame a call, as a source delivers them) written into a
// media container that the file name's extension chooses, with FFmpeg's muxers. The output
// opens with the first key frame.
#pragma once

#include <cstdint>
#include <string>

#include "MediaFileKitApi.h"

struct AVFormatContext;

class MEDIAFILEKIT_API FileEncoder
{
public:
    enum Container
    {
        kContainerMp4 = 1,
        kContainerFlv = 2,
        kContainerAvi = 3,
        kContainerTs = 4,
        kContainerPs = 5,
        kContainerVmv = 6,
    };

    FileEncoder();
    virtual ~FileEncoder();
    FileEncoder(const FileEncoder&) = delete;
    FileEncoder& operator=(const FileEncoder&) = delete;

    // Arms the writer for `path` (a 24-byte header is a FrameInfo whose frame rate fixes the
    // timestamps); nothing is opened yet. Always 0.
    virtual int open_file(std::string path, char* header, int header_len);
    // Opens the output with fixed parameter sets (no caller in the system).
    virtual int open_file_sync(std::string path, char* first_packet, int first_len);
    // Opens the output with the parameter sets and picture size of `first_packet`.
    virtual int open_file_async(std::string path, char* first_packet, int first_len);
    // One frame; the caller's bytes are only read. 0, or -1 once the open or a write failed.
    virtual int input_package(char* data, int len, int frame_type, int64_t ts);
    virtual int input_yuv(char* data, int len, int width, int height, int64_t ts);
    virtual int refresh_rate(int fps);
    virtual int close_file();

    int container() const { return container_; }
    int fps() const { return fps_; }

private:
    int open_output(const std::string& path, const char* first, int first_len, bool fixed_sets);
    void free_output();

    int container_ = kContainerMp4;
    int fps_ = 0;
    bool started_ = false;
    bool header_written_ = false;
    int last_result_ = 0;
    int64_t last_pts_ = -1;
    int64_t elapsed_ms_ = 0;
    std::string path_;
    AVFormatContext* output_ = nullptr;
};
