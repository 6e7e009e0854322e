// The video elementary stream of a media file (any container FFmpeg demultiplexes, or an
// rtsp:// / rtmp:// URL), one frame at a time as Annex B with its type and a millisecond
// timestamp counted from the first frame handed out; seeks by time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaFileKitApi.h"

class AnnexBFilter;
struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;

class MEDIAFILEKIT_API FileAnalyzer
{
public:
    FileAnalyzer();
    virtual ~FileAnalyzer();
    FileAnalyzer(const FileAnalyzer&) = delete;
    FileAnalyzer& operator=(const FileAnalyzer&) = delete;

    // 0 once the input is open and has a video stream and a play time (URLs need none); -1
    // otherwise (what was opened stays for close_file). A local path is only ever read as a
    // file, never as another FFmpeg protocol.
    virtual int open_file(std::string path);
    // The codec id as StreamHeader1 carries it (27 H.264, 173 H.265, ...); this build's FFmpeg
    // number for codecs the stream header has no number of; 0 when nothing is open.
    virtual int get_video_codecid();
    virtual int get_frame_rate();
    virtual int get_width();
    virtual int get_height();
    virtual int64_t get_playtime();
    virtual int get_pos();
    virtual int get_played_frames();
    virtual int read_av_frame(int& type, char* buf, int buflen, int& len, int64_t& ts);
    // The next video frame; a frame longer than buflen is cut to buflen (the rest is dropped).
    // The first frame after open and after set_pos is a key frame. -1 at the end or on error.
    virtual int read_video_frame(int& type, char* buf, int buflen, int& len, int64_t& ts);
    virtual int read_audio_frame(int& type, char* buf, int buflen, int& len, int64_t& ts);
    // Seeks to the key frame at or before `ms` (from the first frame), in every container and
    // in raw streams (whose frames are counted); the next frame read is that key frame with its
    // own time. A position at or past the end goes to the last key frame.
    virtual int set_pos(int64_t ms);
    virtual int close_file();

    // Codec context of the video (index 0) or the audio stream (1); other indexes count as 0.
    AVCodecContext* get_context(int index);

private:
    int open_input(AVFormatContext** ctx, const std::string& path);
    void close_locked();
    int video_codecid_locked() const;
    int64_t container_playtime() const;
    int64_t estimate_playtime();
    void arm_deadline();
    int read_packet_locked(AVPacket* packet);
    int64_t peek_key_frame_ms();
    bool seek_by_time(int64_t ms);
    bool seek_by_frame_count(int64_t ms);
    static int interrupt_callback(void* opaque);

    std::mutex mutex_;
    std::atomic<bool> abort_{false};
    std::atomic<uint64_t> deadline_ms_{0};
    std::string path_;
    bool network_ = false;
    int64_t file_size_ = 0;
    int64_t playtime_ = 0;
    bool has_first_ts_ = false;
    int64_t first_ts_ = 0;
    int delivered_ = 0;
    bool need_key_frame_ = false;
    bool has_timestamps_ = true;
    double next_synthetic_ms_ = 0;  // streams without timestamps: time of the next frame
    // Streams without timestamps: the key frames counted so far (frame number, byte position),
    // the frames counted from the start, and whether the count reached the end.
    struct CountedKeyFrame
    {
        int64_t frame;
        int64_t pos;
    };
    std::vector<CountedKeyFrame> counted_keys_;
    int64_t counted_frames_ = 0;
    bool counted_to_end_ = false;
    int video_index_ = -1;
    int audio_index_ = -1;
    AVFormatContext* input_ = nullptr;
    AVCodecContext* video_context_ = nullptr;
    AVCodecContext* audio_context_ = nullptr;
    std::unique_ptr<AnnexBFilter> annexb_;
    AVPacket* packet_ = nullptr;
};
