// Reader of the stream file of our own (StreamFileFormat.h): the header block, then one frame
// record after the other; seeks by time to a key frame through the records' indexes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MediaFileKitApi.h"
#include "StreamFileFormat.h"
#include "Utils/StreamRecords.h"

struct AVCodecContext;

class MEDIAFILEKIT_API FileAnalyzerZQ
{
public:
    FileAnalyzerZQ();
    virtual ~FileAnalyzerZQ();
    FileAnalyzerZQ(const FileAnalyzerZQ&) = delete;
    FileAnalyzerZQ& operator=(const FileAnalyzerZQ&) = delete;

    virtual int open_file(std::string path);
    virtual int get_video_codecid();
    virtual int get_frame_rate();
    virtual int get_width();
    virtual int get_height();
    virtual int64_t get_playtime();
    virtual int get_pos();
    virtual int get_played_frames();
    virtual int get_stream_header(StreamHeader1& header);
    virtual int read_av_frame(int& type, char* buf, int buflen, int& len, int64_t& ts);
    // The next record's frame. A record that is not one (damage) is logged and reading
    // carries on at the next plausible record; -1 at the end of the file.
    virtual int read_video_frame(int& type, char* buf, int buflen, int& len, int64_t& ts);
    virtual int read_audio_frame(int& type, char* buf, int buflen, int& len, int64_t& ts);
    virtual int set_pos(int64_t ms);
    virtual int close_file();

    AVCodecContext* get_context(int index);

private:
    struct Point
    {
        int64_t second = 0;
        int64_t index = 0;
    };

    bool read_at(int64_t offset, void* data, size_t size);
    size_t read_window(int64_t offset);
    bool seek_to(int64_t offset);
    bool resync_after(int64_t bad_offset);
    Point start_point();
    Point end_point(Point start);
    void find_key_frame(int64_t from, int64_t target_index);

    std::mutex mutex_;
    int fd_ = -1;
    int64_t offset_ = 0;                 // where the next record begins
    zqfile::StreamFrameRecord next_;     // that record, when have_next_ says it was read ahead
    bool have_next_ = false;
    StreamHeader1 header_;
    int video_codec_id_ = kWireCodecH264Old;
    int frame_rate_ = 25;
    int64_t total_frames_ = 0;
    int64_t start_index_ = 0;
    int64_t playtime_ = 0;
    int64_t pos_ = 0;
    int64_t file_size_ = 0;
    std::vector<uint8_t> window_;
};
