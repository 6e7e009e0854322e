// Writer of the stream file of our own (StreamFileFormat.h): the stream's header in the header
// block, then every frame exactly as it came, behind its record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "MediaFileKitApi.h"
#include "StreamFileFormat.h"

class MEDIAFILEKIT_API FileEncoderZQ
{
public:
    FileEncoderZQ();
    virtual ~FileEncoderZQ();
    FileEncoderZQ(const FileEncoderZQ&) = delete;
    FileEncoderZQ& operator=(const FileEncoderZQ&) = delete;

    // Creates the file and writes the header block (the first 4096 bytes of `header`, zeros
    // after it); 0, or -1 when the file cannot be created or written. Changes nothing while a
    // file is open.
    virtual int open_file(std::string path, char* header, int header_len);
    // One frame; below 7 bytes (or with no file open) nothing is written and the result is 0.
    // -1 for a frame of 2 MiB or more (refused, the file stays readable) and for a short write.
    virtual int input_package(char* data, int len, int frame_type, int64_t ts);
    virtual int input_yuv(char* data, int len, int width, int height, int64_t ts);
    virtual int refresh_rate(int rate);
    // Flushes and closes; -1 when the last bytes could not be written.
    virtual int close_file();

    int stored_refresh_rate() const { return refresh_rate_; }

private:
    FILE* file_ = nullptr;
    std::string path_;
    int64_t base_ts_ = 0;
    int refresh_rate_ = 25;
    int32_t frame_index_ = 0;
    int32_t prev_length_ = 0;
    zqfile::StreamFrameRecord record_;
    std::vector<char> io_buffer_;
};
