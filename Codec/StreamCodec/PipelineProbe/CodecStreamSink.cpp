#include "CodecStreamSink.h"

#include <cstring>

#include "DadiveR3/ClassIds.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/StreamRecords.h"


namespace {

// The probe is a host: objects come from the register bank with a null module handle.
Ix_Object* CreateByClassId(const char* clsid, int iid)
{
    Ix_Object* obj = nullptr;
    PluginLoaderEx::CreateObject(clsid, iid, &obj, nullptr);
    return obj;
}

FILE* OpenDump(const std::string& path)
{
    if (path.empty())
        return nullptr;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return f;
}

}  // namespace

CodecStreamSink::CodecStreamSink(const std::string& dump_stream, const std::string& dump_pictures)
    : buffer_(kBufferSize)
{
    encoder_.attach(CreateByClassId(clsid::kCodecFileEncoderZQ, XInterfaceIdOf("Ix_CodecFileEncoder")));
    decoder_.attach(static_cast<Ix_CodecStreamDecoder*>(
        CreateByClassId(clsid::kCodecStreamDecoder, Ix_CodecStreamDecoder::iid())));
    packager_.attach(static_cast<Ix_CodecStreamPackager*>(
        CreateByClassId(clsid::kCodecStreamPackager, Ix_CodecStreamPackager::iid())));
    if (packager_)
        packager_->open_stream2("test.mpeg", 1920, 1080, 25, nullptr, 0, buffer_.data(), kBufferSize,
                                &header_len_);
    if (!decoder_)
        std::fprintf(stderr, "no stream decoder %s\n", clsid::kCodecStreamDecoder);
    stream_file_ = OpenDump(dump_stream);
    picture_file_ = OpenDump(dump_pictures);
}

CodecStreamSink::~CodecStreamSink()
{
    encoder_.release();
    packager_.release();
    decoder_.release();
    if (stream_file_)
        std::fclose(stream_file_);
    if (picture_file_)
        std::fclose(picture_file_);
}

void CodecStreamSink::open_decoder(int vcodecid)
{
    if (!decoder_)
        return;
    decoder_->set_callback(this);
    std::printf("decoder_->set_callback(this)\n");
    decoder_->open_stream(0, 0, vcodecid);
    std::printf("decoder_->open_stream()\n");
}

int CodecStreamSink::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    const int count = ++packet_count_;
    FrameInfo zero;
    std::memset(&zero, 0, sizeof(zero));
    const FrameInfo& fi = info ? *info : zero;

    if (count == 1)
    {
        // A stream normally opens with its header; one that does not (RtmpSource) is H.264
        // and its first packet is data like any other.
        if (StreamHeader1::IsHeader(data, len))
        {
            const int vcodecid = StreamHeader1::ReadInt(data, StreamHeader1::kCodecOffset);
            std::printf("StreamHeader1 vcodecid:%d\n", vcodecid);
            header_seen_ = true;
            open_decoder(vcodecid);
            std::printf("realdata_callback => type:%d len:%d ts:%d\n", fi.frame_type, len,
                        static_cast<int>(fi.timestamp));
            std::fflush(stdout);
            return 0;
        }
        open_decoder(kWireCodecH264);
    }
    if (decoder_ && data && len > 0)
        decoder_->input_data(fi.frame_type, fi.frame_rate, data, len, fi.timestamp);
    if (stream_file_ && data && len > 0)
        std::fwrite(data, 1, static_cast<size_t>(len), stream_file_);
    std::printf("realdata_callback => type:%d len:%d ts:%d\n", fi.frame_type, len,
                static_cast<int>(fi.timestamp));
    std::fflush(stdout);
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
