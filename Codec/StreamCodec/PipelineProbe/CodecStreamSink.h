// The probe's sink: prints every packet and picture, feeds the packets to MediaPipeline's
// decoder and optionally writes what it saw to files.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_CodecStreamPackager.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/CodecSink.h"

class CodecStreamSink : public ICodecSink
{
public:
    enum { kBufferSize = 0x100000 };

    CodecStreamSink(const std::string& dump_stream, const std::string& dump_pictures);
    ~CodecStreamSink() override;

    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;
    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override;

    int packets() const { return packet_count_; }
    int pictures() const { return picture_count_; }
    bool header_seen() const { return header_seen_; }

private:
    void open_decoder(int vcodecid);

    std::atomic<int> packet_count_{0};
    std::atomic<int> picture_count_{0};
    std::atomic<bool> header_seen_{false};
    int header_len_ = 0;
    std::vector<char> buffer_;

    XComPtr<Ix_Object> encoder_;   // MediaFileKit's stream-file encoder, only held
    XComPtr<Ix_CodecStreamPackager> packager_;  // opened on "test.mpeg", never fed
    XComPtr<Ix_CodecStreamDecoder> decoder_;

    FILE* stream_file_ = nullptr;
    FILE* picture_file_ = nullptr;
};
