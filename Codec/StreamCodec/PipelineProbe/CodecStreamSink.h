// The probe's sink: prints every packet and picture, feeds the packets to MediaPipeline's
// decoder and to the recordings, and optionally dumps what it saw to files.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "Codec/Ix_CodecStreamDecoder.h"
#include "DadiveR3/XComPtr.h"
#include "ProbeRecording.h"
#include "Utils/CodecSink.h"

class CodecStreamSink : public ICodecSink
{
public:
    // `record_dir` null: no recordings.
    CodecStreamSink(const std::string* record_dir, const std::string& dump_stream, const std::string& dump_pictures);
    ~CodecStreamSink() override;

    // Creates the decoder and the recordings. False, with the reason in `error`, when an
    // object the probe cannot play without is missing or a dump cannot be written.
    bool open(std::string* error);

    // Finishes the recordings and the dumps; called once no more packets can come.
    void close();

    // True when a recording or dump that was begun could not be written whole.
    bool write_failed() const;

    const ProbeRecording& recording() const { return recording_; }

    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;
    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override;

    int packets() const { return packet_count_; }
    int pictures() const { return picture_count_; }

private:
    void open_decoder(int vcodecid);
    // The first packet: a real StreamHeader1 names the codec; anything else is H.264 data.
    bool first_packet(const char* data, int len);
    void print_packet(const FrameInfo& info, int len);

    std::atomic<int> packet_count_{0};
    std::atomic<int> picture_count_{0};

    bool record_ = false;
    std::string record_dir_;
    ProbeRecording recording_;
    XComPtr<Ix_CodecStreamDecoder> decoder_;

    std::string dump_stream_path_;
    std::string dump_pictures_path_;
    FILE* stream_file_ = nullptr;
    FILE* picture_file_ = nullptr;
    bool dump_failed_ = false;
};
