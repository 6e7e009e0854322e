// A media file (or a stream file of our own) read one video frame at a time. The slot order is
// shared by every module that creates an analyzer; new operations may only be appended.
#pragma once

#include <cstdint>
#include <string>

#include "DadiveR3/Ix_Object.h"
#include "Utils/StreamRecords.h"

class Ix_CodecFileAnalyzer : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecFileAnalyzer)

    // Results are 0 for success and -1 for failure unless said otherwise.
    virtual int open_file(std::string path) = 0;
    virtual int get_video_codecid() = 0;  // codec id as StreamHeader1 carries it
    virtual int get_frame_rate() = 0;
    virtual int get_width() = 0;
    virtual int get_height() = 0;
    virtual int64_t get_playtime() = 0;   // milliseconds
    virtual int get_pos() = 0;            // milliseconds
    virtual int get_played_frames() = 0;
    virtual int get_stream_header(StreamHeader1& header) = 0;
    // One frame into buf (at most buflen bytes): type 1 key frame, 2 other; ts in milliseconds
    // from the first frame.
    virtual int read_av_frame(int& type, char* buf, int buflen, int& len, int64_t& ts) = 0;
    virtual int read_video_frame(int& type, char* buf, int buflen, int& len, int64_t& ts) = 0;
    virtual int read_audio_frame(int& type, char* buf, int buflen, int& len, int64_t& ts) = 0;
    virtual int set_pos(int64_t ms) = 0;
    virtual int close_file() = 0;
};
