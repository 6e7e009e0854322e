// Re-encodes an H.264 stream packet by packet: decode, drop pictures to approach the output
// frame rate, scale to the output size, draw an optional line of text (TextOverlay) and encode
// again as low-latency H.264 (libx264 through libavcodec's send/receive API).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Codec/Ix_CodecStreamTranscoder.h"
#include "I420Converter.h"
#include "OpenCvPictures.h"
#include "PacketDecoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class StreamTranscoder
{
public:
    StreamTranscoder() = default;
    ~StreamTranscoder();
    StreamTranscoder(const StreamTranscoder&) = delete;
    StreamTranscoder& operator=(const StreamTranscoder&) = delete;

    int open(const TranscodeConfig* config);
    void set_overlay(int x, int y, const std::string& text, double font_scale, const int colour[4]);
    int transcode(int frame_type, const char* data, int len, int64_t timestamp, int* out_frame_type, char* out,
                  int out_size, int* out_len);
    void close();

    // The overlay font: [SETTING] overlay_font, else <install root>/fonts/simkai.ttf.
    static std::string OverlayFontPath();

private:
    struct Overlay
    {
        int x = 0;
        int y = 0;
        std::string text;
        double font_scale = 0.8;
        int colour[4] = {0, 0, 0, 0};  // blue, green, red, unused
    };

    // On the first picture: output size, picture and encoder. -1 once the encoder failed.
    int set_up(const AVFrame* picture);
    // Scales, draws, encodes one used picture; 1 when a packet was placed in out, 0 when none
    // came out, -1 on an error.
    int encode(const AVFrame* picture, int* out_frame_type, char* out, int out_size, int* out_len);
    bool used(int decoded);
    void draw_overlay();
    void free_encoder();

    bool passthrough_ = false;
    TranscodeSettings input_;
    TranscodeSettings output_;
    Overlay overlay_;

    PacketDecoder decoder_;
    AVCodecContext* encoder_ = nullptr;
    bool set_up_ = false;
    bool encoder_failed_ = false;
    AVFrame* scaled_ = nullptr;
    AVPacket* packet_ = nullptr;
    I420Converter scaler_;  // decoded pictures, any layout, to the encoder's size in 4:2:0
    int out_width_ = 0;
    int out_height_ = 0;
    int64_t encoded_ = 0;
    std::chrono::steady_clock::time_point opened_at_;

    std::unique_ptr<TextOverlay> text_;
    bool font_failed_ = false;
};
