#include "CodecStreamSink.h"

#include <cstring>

#include "DadiveR3/ClassIds.h"
#include "ProbeObjects.h"
#include "RecordingFile.h"
#include "Utils/StreamRecords.h"

namespace {

bool OpenDump(const std::string& path, FILE** file, std::string* error)
{
    if (path.empty())
        return true;
    *file = OpenRegularStreamForWriting(path, error);
    return *file != nullptr;
}

// False when the last bytes of `file` could not be written.
bool CloseDump(FILE** file, const std::string& path)
{
    if (!*file)
        return true;
    const bool ok = std::ferror(*file) == 0 && std::fflush(*file) == 0;
    const bool closed = std::fclose(*file) == 0;
    *file = nullptr;
    if (!ok || !closed)
        std::fprintf(stderr, "PipelineProbe: writing %s failed\n", path.c_str());
    return ok && closed;
}

}  // namespace

CodecStreamSink::CodecStreamSink(const std::string* record_dir, const std::string& dump_stream,
                                 const std::string& dump_pictures)
    : record_(record_dir != nullptr),
      record_dir_(record_dir ? *record_dir : std::string()),
      dump_stream_path_(dump_stream),
      dump_pictures_path_(dump_pictures)
{
}

CodecStreamSink::~CodecStreamSink()
{
    close();
}

void CodecStreamSink::close()
{
    recording_.close();  // the encoder, the packager, then the decoder
    decoder_.release();
    const bool stream_ok = CloseDump(&stream_file_, dump_stream_path_);
    const bool pictures_ok = CloseDump(&picture_file_, dump_pictures_path_);
    if (!stream_ok || !pictures_ok)
        dump_failed_ = true;
}

bool CodecStreamSink::write_failed() const
{
    return dump_failed_ || recording_.failed();
}

bool CodecStreamSink::open(std::string* error)
{
    if (record_)
        recording_.open(record_dir_);
    decoder_.attach(static_cast<Ix_CodecStreamDecoder*>(
        CreateProbeObject(clsid::kCodecStreamDecoder, Ix_CodecStreamDecoder::iid())));
    if (!decoder_)
    {
        *error = std::string("no stream decoder ") + clsid::kCodecStreamDecoder + " (MediaPipeline)";
        return false;
    }
    return OpenDump(dump_stream_path_, &stream_file_, error) && OpenDump(dump_pictures_path_, &picture_file_, error);
}

void CodecStreamSink::open_decoder(int vcodecid)
{
    decoder_->set_callback(this);
    std::printf("decoder_->set_callback(this)\n");
    decoder_->open_stream(0, 0, vcodecid);
    std::printf("decoder_->open_stream()\n");
}

bool CodecStreamSink::first_packet(const char* data, int len)
{
    if (StreamHeader1::IsHeader(data, len))
    {
        const int vcodecid = StreamHeader1::ReadInt(data, StreamHeader1::kCodecOffset);
        std::printf("StreamHeader1 vcodecid:%d\n", vcodecid);
        open_decoder(vcodecid);
        recording_.stream_header(data, len);
        return true;
    }
    // A stream that opens without a header (RtmpSource) is H.264, and its first packet is
    // data like any other; so is anything that only looks like a header.
    std::fprintf(stderr, "PipelineProbe: the first packet (%d bytes) is no StreamHeader1: decoding H.264\n", len);
    open_decoder(kWireCodecH264);
    recording_.stream_header(nullptr, 0);
    return false;
}

void CodecStreamSink::print_packet(const FrameInfo& info, int len)
{
    std::printf("realdata_callback => type:%d len:%d ts:%d\n", info.frame_type, len,
                static_cast<int>(info.timestamp));
    std::fflush(stdout);
}

int CodecStreamSink::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    const int count = ++packet_count_;
    FrameInfo zero;
    std::memset(&zero, 0, sizeof(zero));
    const FrameInfo& fi = info ? *info : zero;

    if (count == 1 && first_packet(data, len))
    {
        print_packet(fi, len);  // the header only opens the decoder
        return 0;
    }
    if (data && len > 0)
    {
        decoder_->input_data(fi.frame_type, fi.frame_rate, data, len, fi.timestamp);
        recording_.packet(fi.frame_type, fi.frame_rate, data, len, fi.timestamp);
        if (stream_file_)
            std::fwrite(data, 1, static_cast<size_t>(len), stream_file_);
    }
    print_packet(fi, len);
    return 0;
}

int CodecStreamSink::decframe_callback(PicturePlanes* planes, PictureInfo* info)
{
    ++picture_count_;
    if (picture_file_ && planes && info && planes->y)
    {
        const size_t luma = static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
        std::fwrite(planes->y, 1, luma, picture_file_);
        std::fwrite(planes->u, 1, luma / 4, picture_file_);
        std::fwrite(planes->v, 1, luma / 4, picture_file_);
    }
    std::printf("decframe_callback => type:%d len:%d\n", info ? info->frame_type : 0,
                info ? info->width : 0);
    std::fflush(stdout);
    return 0;
}
