#include "CodecStreamSink.h"

#include <cerrno>
#include <cstring>

#include "DadiveR3/ClassIds.h"
#include "ProbeObjects.h"
#include "Utils/StreamRecords.h"

namespace {

bool OpenDump(const std::string& path, FILE** file, std::string* error)
{
    if (path.empty())
        return true;
    *file = std::fopen(path.c_str(), "wb");
    if (!*file)
        *error = "cannot write " + path + ": " + std::strerror(errno);
    return *file != nullptr;
}

}  // namespace

CodecStreamSink::CodecStreamSink(const std::string& dump_stream, const std::string& dump_pictures)
    : dump_stream_path_(dump_stream), dump_pictures_path_(dump_pictures)
{
}

CodecStreamSink::~CodecStreamSink()
{
    recording_.close();  // the encoder, the packager, then the decoder
    decoder_.release();
    if (stream_file_)
        std::fclose(stream_file_);
    if (picture_file_)
        std::fclose(picture_file_);
}

bool CodecStreamSink::open(std::string* error)
{
    recording_.open();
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
        return true;
    }
    // A stream that opens without a header (RtmpSource) is H.264, and its first packet is
    // data like any other; so is anything that only looks like a header.
    std::fprintf(stderr, "PipelineProbe: the first packet (%d bytes) is no StreamHeader1: decoding H.264\n", len);
    open_decoder(kWireCodecH264);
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
