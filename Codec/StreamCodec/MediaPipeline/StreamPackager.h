// Wraps the compressed video packets of one stream into a container chosen by a file name
// (FLV, fragmented MP4, MPEG program stream, raw H.264 ...) with libavformat, through
// write-only custom I/O: no file is touched, the bytes go to the caller's buffer and/or the
// sink. H.265 in FLV is written by FlvHevcWriter, since FFmpeg's FLV muxer has no H.265.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "FlvHevcWriter.h"
#include "PackagerOutput.h"

struct AVFormatContext;
struct AVIOContext;
struct AVOutputFormat;
struct AVPacket;

class StreamPackager
{
public:
    StreamPackager();
    ~StreamPackager();
    StreamPackager(const StreamPackager&) = delete;
    StreamPackager& operator=(const StreamPackager&) = delete;

    void set_sink(ICodecSink* sink) { output_.set_sink(sink); }
    void set_parameter(const std::string& key, const std::string& value) { parameters_[key] = value; }
    void set_codec(int which, int codec_id);

    int open_stream2(const std::string& name, int width, int height, int fps, const char* extradata,
                     int extradata_size, char* out, int out_size, int* header_len);
    int open_stream(const std::string& name, const char* extradata, int extradata_size);
    int input_data(int frame_type, const char* data, int len, int64_t timestamp, char* out, int out_size,
                   int* out_len);
    int write_data(int frame_type, const char* data, int len, int64_t timestamp);
    int close_stream2(char* out, int out_size, int* out_len);
    int close_stream();

    bool is_open() const { return context_ != nullptr || hevc_flv_ != nullptr; }

    // The muxer a name stands for: FFmpeg's guess from the name's extension, else the hint as a
    // muxer name; null when neither names one. Muxers that open files of their own (segmenters,
    // playlists, image sequences) are never chosen.
    static const AVOutputFormat* GuessContainer(const std::string& name, const char* hint);

private:
    struct OpenRequest
    {
        std::string name;
        const char* hint;
        AVCodecID codec;
        int width;
        int height;
        int fps;
        int64_t bit_rate;
        const char* extradata;
        int extradata_size;
        bool caller_options;  // open_stream2: the context's codec id and movflags
    };

    int open(const OpenRequest& request, char* out, int out_size, int* header_len);
    int open_ffmpeg(const OpenRequest& request, const AVOutputFormat* format);
    // One packet through the open container; the call's output goes to out (when given).
    int write_packet(int frame_type, const char* data, int len, int64_t timestamp, bool keep_increasing,
                     bool with_duration, char* out, int out_size, int* out_len);
    int mux(AVPacket* packet, bool key, int64_t dts_ms);
    // Ends a call's output: -1 (logged) when it did not fit the caller's buffer.
    int finish_output(const char* what, int* out_len);
    void free_context();

    static int WritePacket(void* opaque, uint8_t* data, int size);

    PackagerOutput output_;
    std::map<std::string, std::string> parameters_;  // kept for callers; nothing reads them
    int video_codec_ = 28;
    int audio_codec_ = 0;
    int last_write_result_ = 0;  // once negative, every later write is refused
    int64_t last_timestamp_ = 0;  // in the stream's time base
    int packets_ = 0;

    AVFormatContext* context_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVPacket* packet_ = nullptr;
    int64_t frame_duration_ = 0;  // one picture in the stream's time base
    std::unique_ptr<FlvHevcWriter> hevc_flv_;
    std::vector<uint8_t> hevc_bytes_;
    std::string name_;
};
