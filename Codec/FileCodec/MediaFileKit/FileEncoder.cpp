/*
 * Muxes H.264 frames into a container file, opening the output lazily. open_file just stores the
 * path and resets the per-file state; the first acceptable packet given to input_package then
 * supplies what open_output needs to describe the stream and write the container header. From
 * there each frame gets a timestamp, from a fixed frame rate or from the caller's clock, and goes
 * to the muxer. An open or write error is kept in last_result_ and blocks further frames until the
 * next open_file. close_file has to run to finish the file with its trailer, and the destructor
 * calls it too.
 */
#include "FileEncoder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "ParameterSets.h"
#include "Utils/CodecSink.h"

namespace {

const int kMinFrameBytes = 7;
const int64_t kBitRate = 2097152;
const int kBitsPerCodedSample = 0x80000;
const int kFallbackWidth = 1920;
const int kFallbackHeight = 1080;

// H.264 Baseline, level 3.0, as Annex B: what open_file_sync writes in place of the stream's.
const uint8_t kFixedParameterSets[36] = {
    0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x1e, 0xb9, 0x10, 0x2c, 0x12, 0xd0, 0x80, 0x00, 0x00, 0x03, 0x00,
    0x80, 0x00, 0x00, 0x19, 0x07, 0x8b, 0x17, 0x50, 0x00, 0x00, 0x00, 0x00, 0x01, 0x68, 0xce, 0x3c, 0x80, 0x00};

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

// Compares the text from the last dot on, in lower case: "a/REC.MP4" gives ".mp4" and so
// kContainerMp4. A path with no dot or an unlisted ending keeps the current value.
int ContainerOf(const std::string& path, int current)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return current;
    std::string ext = path.substr(dot);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // non-ASCII path bytes would give where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const struct
    {
        const char* ext;
        int container;
    } kEndings[] = {{".flv", FileEncoder::kContainerFlv}, {".mp4", FileEncoder::kContainerMp4},
                    {".avi", FileEncoder::kContainerAvi}, {".ts", FileEncoder::kContainerTs},
                    {".ps", FileEncoder::kContainerPs},   {".vmv", FileEncoder::kContainerVmv}};
    for (const auto& e : kEndings)
        if (ext == e.ext)
            return e.container;
    return current;
}

bool SetExtradata(AVCodecParameters* par, const uint8_t* data, size_t size)
{
    // FFmpeg requires zeroed padding behind extradata, because its bit readers may run past the
    // end, and frees the block with its own allocator. extradata_size leaves the padding out.
    par->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
        return false;
    std::memcpy(par->extradata, data, size);
    par->extradata_size = static_cast<int>(size);
    return true;
}

}  // namespace

FileEncoder::FileEncoder() = default;

FileEncoder::~FileEncoder()
{
    close_file();
}

int FileEncoder::open_file(std::string path, char* header, int header_len)
{
    close_file();
    path_ = path;
    // Every file starts afresh: it opens with its own first key frame and its own clock.
    started_ = false;
    last_result_ = 0;
    last_pts_ = -1;
    elapsed_ms_ = 0;
    // A header of another size leaves fps_ as it was, including a rate from an earlier file or
    // from refresh_rate. A stored rate of 0 or less makes input_package use the caller's
    // timestamps.
    if (header && header_len == static_cast<int>(sizeof(FrameInfo)))
    {
        FrameInfo info;
        std::memcpy(&info, header, sizeof(info));
        fps_ = info.frame_rate;
    }
    // This value is just what container() reports; open_output has FFmpeg pick the muxer from the
    // path itself.
    container_ = ContainerOf(path, container_);
    return 0;
}

int FileEncoder::open_file_sync(std::string path, char* first_packet, int first_len)
{
    return open_output(path, first_packet, first_len, true);
}

int FileEncoder::open_file_async(std::string path, char* first_packet, int first_len)
{
    return open_output(path, first_packet, first_len, false);
}

// Builds the output context, its one video stream and the container header. Each failure after
// allocation goes through free_output, so output_ is non-null on return only when the header has
// been written.
int FileEncoder::open_output(const std::string& path, const char* first, int first_len, bool fixed_sets)
{
    free_output();
    if (avformat_alloc_output_context2(&output_, nullptr, nullptr, path.c_str()) < 0 || !output_)
    {
        ACE_ERROR((LM_ERROR, "%D FileEncoder: no container for %s\n", path.c_str()));
        output_ = nullptr;
        return -1;
    }
    AVStream* st = avformat_new_stream(output_, nullptr);
    if (!st)
    {
        free_output();
        return -1;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(first);
    std::vector<uint8_t> sets;
    if (fixed_sets)
        sets.assign(kFixedParameterSets, kFixedParameterSets + sizeof(kFixedParameterSets));
    else
        ExtractParameterSets(AV_CODEC_ID_H264, bytes, first_len, &sets);
    int width = kFallbackWidth, height = kFallbackHeight;
    // The packet is asked for the picture size first, and the parameter sets only if that fails.
    // With fixed sets, a size found in the packet therefore wins over theirs.
    if (!PictureSizeOf(AV_CODEC_ID_H264, bytes, first_len, &width, &height) && !sets.empty())
        PictureSizeOf(AV_CODEC_ID_H264, sets.data(), static_cast<int>(sets.size()), &width, &height);

    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = width;
    par->height = height;
    par->bit_rate = kBitRate;
    par->bits_per_coded_sample = kBitsPerCodedSample;
    par->video_delay = 0;
    if (fixed_sets)
        par->sample_aspect_ratio = AVRational{1, 25};
    // This is a request: avformat_write_header may replace it, as MPEG-TS does with 1/90000. That
    // is why input_package rescales to st->time_base, where 40 ms would become 3600 ticks.
    st->time_base = AVRational{1, 1000};
    // Containers with a global header take the parameter sets in Annex B form and convert
    // them (and every frame) themselves.
    if ((output_->oformat->flags & AVFMT_GLOBALHEADER) && !sets.empty() && !SetExtradata(par, sets.data(), sets.size()))
    {
        free_output();
        return -1;
    }

    // Muxers flagged AVFMT_NOFILE do their own I/O and must not be given a pb; free_output tests
    // the same flag before closing it.
    if (!(output_->oformat->flags & AVFMT_NOFILE))
    {
        const int rc = avio_open2(&output_->pb, path.c_str(), AVIO_FLAG_READ_WRITE, nullptr, nullptr);
        if (rc < 0)
        {
            ACE_ERROR((LM_ERROR, "%D avio_open2 [err:%d] :%s fail \n", rc, path.c_str()));
            free_output();
            return -1;
        }
    }
    av_dump_format(output_, 0, path.c_str(), 1);
    AVDictionary* options = nullptr;
    if (fixed_sets)
    {
        av_dict_set(&options, "movflags", "rtphint", 0);
        av_dict_set(&options, "movflags", "faststart", 0);
    }
    else
    {
        // A fragment at every key frame; no forced edit list, which together with fragments
        // makes readers drop the file's first fragment.
        av_dict_set(&options, "movflags", "frag_keyframe", 0);
    }
    const int rc = avformat_write_header(output_, &options);
    av_dict_free(&options);
    if (rc < 0)
    {
        ACE_ERROR((LM_ERROR, "%D avformat_write_header [err:%d] :%s fail (%s)\n", rc, path.c_str(),
                   ErrorText(rc).c_str()));
        free_output();
        return -1;
    }
    // av_write_trailer is valid only after a successful header, so close_file checks this flag.
    header_written_ = true;
    return 0;
}

// Until the output has started, packets other than key frames and type 0 are dropped with result
// 0, as are packets that are null or too short at any time.
int FileEncoder::input_package(char* data, int len, int frame_type, int64_t ts)
{
    if (!data || len < kMinFrameBytes)
        return 0;
    if (!started_ && frame_type != kFrameKey && frame_type != 0)
        return 0;
    // Tried once per open_file: a failed open leaves a negative last_result_, which keeps this
    // branch shut and makes later calls return -1.
    if (last_result_ == 0 && !output_)
    {
        started_ = true;
        last_result_ = open_file_async(path_, data, len);
    }
    if (!output_ || last_result_ < 0)
        return -1;
    // A type 0 packet can open the output with its parameter sets, but is not itself written as a
    // frame.
    if (frame_type == 0)
        return 0;

    AVStream* st = output_->streams[0];
    int64_t pts;
    // With a fixed rate the caller's ts is ignored and time advances in whole milliseconds: 25 fps
    // puts frames at 40, 80, 120, and 30 fps adds 33 a frame.
    if (fps_ > 0)
    {
        elapsed_ms_ += 1000 / fps_;
        pts = av_rescale_q(elapsed_ms_, AVRational{1, 1000}, st->time_base);
    }
    else
    {
        pts = av_rescale_q(ts, AVRational{1, 1000}, st->time_base);
        // Timestamps must keep rising for the muxer. In a 1/1000 time base, a second frame at 1000
        // is moved to 1001; as last_pts_ starts at -1, a negative first time becomes 0.
        if (pts <= last_pts_)
            pts = last_pts_ + 1;
    }
    last_pts_ = pts;

    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return -1;
    // The bytes stay the caller's: the muxer copies what it keeps.
    packet->data = reinterpret_cast<uint8_t*>(data);
    packet->size = len;
    packet->pts = pts;
    // Equal pts and dts mean that frames are expected in display order, without reordering.
    packet->dts = pts;
    packet->stream_index = 0;
    if (frame_type == kFrameKey)
        packet->flags |= AV_PKT_FLAG_KEY;
    int rc = av_interleaved_write_frame(output_, packet);
    // Frees the packet structure alone: no buffer reference was set, so the caller's data is not
    // released.
    av_packet_free(&packet);
    // The muxer writes through a buffer: a failed write of its bytes shows up here, not in rc.
    if (rc >= 0 && output_->pb && output_->pb->error < 0)
        rc = output_->pb->error;
    if (rc < 0)
    {
        ACE_ERROR((LM_ERROR, "%D av_interleaved_write_frame [err:%d] :%s fail \n", rc, output_->url));
        last_result_ = rc;
        return -1;
    }
    return 0;
}

int FileEncoder::input_yuv(char*, int, int, int, int64_t)
{
    return 0;
}

int FileEncoder::refresh_rate(int fps)
{
    // The result is at least 1, so a call here also switches input_package to the fixed-rate
    // clock.
    fps_ = std::min(100, std::max(1, fps));
    return 0;
}

// Releases the output without writing a trailer. The pb is closed first, because it is reached
// through the context that is freed next.
void FileEncoder::free_output()
{
    if (!output_)
        return;
    if (output_->pb && !(output_->oformat->flags & AVFMT_NOFILE))
        avio_closep(&output_->pb);
    avformat_free_context(output_);
    output_ = nullptr;
    header_written_ = false;
}

// The trailer goes out through pb, so it must precede free_output. With nothing open the result is
// 0, which makes repeated calls harmless.
int FileEncoder::close_file()
{
    int result = 0;
    if (output_ && header_written_ && output_->pb)
        result = av_write_trailer(output_) < 0 ? -1 : 0;
    free_output();
    return result;
}
