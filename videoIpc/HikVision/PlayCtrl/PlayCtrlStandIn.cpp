// Our stand-in of Hikvision's player SDK: ports that take MPEG-PS (as HikvisionSource's
// decoder muxes it) and hand back YV12 pictures, decoded with FFmpeg. A frame ends at the next
// pack header, or where an input call ends after a whole PES packet; pictures come back on the
// thread that put the data in.
#define HIKPLAYCTRL_BUILD
#include "VendorSdk/HikPlayCtrl.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace {

enum ErrorCode : uint32_t
{
    kNoError = 0,
    kParaOver = 1,      // a bad argument
    kOrderError = 2,    // a call out of order
    kDecodeError = 8,
    kBufOver = 11,
    kNoDecoder = 13,    // every decoder is in use
    kNoPort = 35,
};

// Port numbers index g_ports directly, so valid ones run from 0 to 63.
const int kMaxPorts = 64;
// Streams open at once: a player's decoders are fewer than its ports.
const int kMaxOpenStreams = 16;

// One player port. Bytes pass from ps_ (unparsed stream) to es_ (the video payload of the frame
// being built) to the decoder, and pictures leave through the callback. It has no lock of its own,
// so callers hold g_mutex.
class Port
{
public:
    ~Port() { close_decoder(); }

    // Written only on failure; a later success leaves the old code in place.
    uint32_t last_error = kNoError;
    uint32_t mode = kPlayM4StreamRealTime;
    bool open = false;
    bool playing = false;
    AVCodecID codec = AV_CODEC_ID_H264;
    uint32_t buffer_size = 0;
    PlayM4DecodeCallback callback = nullptr;
    void* user = nullptr;
    int number = 0;

    // Starts from a clean state, so leftover bytes or frames of an earlier session cannot reach
    // the new decoder. The codec must have been chosen by PlayM4_OpenStream first.
    bool open_decoder()
    {
        close_decoder();
        const AVCodec* c = avcodec_find_decoder(codec);
        ctx_ = c ? avcodec_alloc_context3(c) : nullptr;
        if (ctx_)
            ctx_->thread_type = FF_THREAD_SLICE;  // a picture for every frame put in, no frame delay
        if (!ctx_ || avcodec_open2(ctx_, c, nullptr) < 0)
        {
            avcodec_free_context(&ctx_);
            return false;
        }
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        return frame_ && packet_;
    }

    // The FFmpeg free calls accept null and set the pointers to null, so this may run repeatedly:
    // before opening, on stop and from the destructor.
    void close_decoder()
    {
        avcodec_free_context(&ctx_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        es_.clear();
        ps_.clear();
    }

    // Drops undecoded bytes only; the decoder and its reference pictures stay.
    void reset()
    {
        es_.clear();
        ps_.clear();
    }

    // Walks the program stream: PES payloads of the video stream collect into the frame,
    // which goes to the decoder at the next pack header or at the end of a whole PES packet.
    bool input(const uint8_t* data, size_t len)
    {
        // Bounds the unparsed bytes to the caller's buffer size plus 1 MiB. A chunk that would
        // exceed this is refused whole, before any of it is stored.
        if (ps_.size() + len > buffer_size + (1u << 20))
        {
            last_error = kBufOver;
            return false;
        }
        ps_.insert(ps_.end(), data, data + len);
        size_t at = 0;
        bool ok = true;
        // Four bytes are the start code prefix and its id. A shorter tail stays in ps_, since the
        // next call may complete it.
        while (ps_.size() - at >= 4)
        {
            const uint8_t* p = ps_.data() + at;
            if (p[0] != 0 || p[1] != 0 || p[2] != 1)
            {
                ++at;  // not a start code: look further
                continue;
            }
            const uint8_t id = p[3];
            const size_t left = ps_.size() - at;
            if (id == 0xBA)
            {
                // A header cut off by the end of the input waits in ps_ for the next call.
                if (left < 14)
                    break;
                // flush() stands first so that it runs even after an earlier failure; with the
                // operands swapped, one bad frame would keep later ones in this call from being
                // decoded.
                ok = flush() && ok;
                at += 14 + (p[13] & 0x07);
                continue;
            }
            if (left < 6)
                break;
            // The big-endian length counts the bytes after these first six: 0x01 0x2C gives 300,
            // so the whole packet takes 306 bytes.
            const size_t length = static_cast<size_t>(p[4]) << 8 | p[5];
            if (left < 6 + length)
                break;
            // A length of at least 3 guarantees that p[8], the size of the optional header fields,
            // lies inside the packet. Packets with other ids are skipped by their length.
            if (id == 0xE0 && length >= 3)
            {
                // With p[8] = 5 and a length of 300, the payload starts at byte 14 and ends before
                // byte 306, which gives 292 bytes.
                const size_t header = 9 + p[8];
                if (header <= 6 + length)
                    es_.insert(es_.end(), p + header, p + 6 + length);
            }
            at += 6 + length;
        }
        // Handled bytes are removed once, after the loop, so p and at stay valid while parsing.
        ps_.erase(ps_.begin(), ps_.begin() + static_cast<long>(at));
        if (ps_.empty())
            ok = flush() && ok;  // the call ended after a whole packet: the frame is complete
        return ok;
    }

private:
    bool flush()
    {
        // Having nothing collected is normal, as with the first pack header. It must not reach the
        // decoder, because FFmpeg takes an empty packet as the end of the stream.
        if (es_.empty())
            return true;
        packet_->data = es_.data();
        packet_->size = static_cast<int>(es_.size());
        const int rc = avcodec_send_packet(ctx_, packet_);
        // The packet only borrows the memory of es_. Unref resets its fields without freeing that
        // memory, and comes before es_ is cleared.
        av_packet_unref(packet_);
        es_.clear();
        if (rc < 0 && rc != AVERROR(EAGAIN))
        {
            last_error = kDecodeError;
            return false;
        }
        // One packet may yield no picture or several, so this reads until the decoder has none
        // left.
        while (avcodec_receive_frame(ctx_, frame_) == 0)
        {
            deliver(frame_);
            av_frame_unref(frame_);
        }
        return true;
    }

    void deliver(const AVFrame* f)
    {
        // Pictures in other pixel formats are dropped without an error, as are all pictures while
        // no callback is set.
        if (!callback || (f->format != AV_PIX_FMT_YUV420P && f->format != AV_PIX_FMT_YUVJ420P))
            return;
        const int w = f->width, h = f->height;
        // For 1920x1080 this is 3110400 bytes, with V at offset 2073600 and U at 2592000. The
        // buffer is reused, so the callback must copy what it wants to keep.
        picture_.resize(static_cast<size_t>(w) * h * 3 / 2);
        uint8_t* y = picture_.data();
        uint8_t* v = y + w * h;  // YV12: V before U
        uint8_t* u = v + (w / 2) * (h / 2);
        // Copied row by row because FFmpeg's linesize may be larger than the picture width.
        for (int r = 0; r < h; ++r)
            std::memcpy(y + r * w, f->data[0] + r * f->linesize[0], static_cast<size_t>(w));
        for (int r = 0; r < h / 2; ++r)
        {
            std::memcpy(u + r * (w / 2), f->data[1] + r * f->linesize[1], static_cast<size_t>(w / 2));
            std::memcpy(v + r * (w / 2), f->data[2] + r * f->linesize[2], static_cast<size_t>(w / 2));
        }
        PlayM4FrameInfo info;
        std::memset(&info, 0, sizeof(info));
        info.width = w;
        info.height = h;
        info.type = kPlayM4PictureYV12;
        info.frame_rate = ctx_->framerate.num > 0 && ctx_->framerate.den > 0
                              ? ctx_->framerate.num / ctx_->framerate.den
                              : 25;
        info.frame_number = frames_++;
        // Milliseconds derived from the picture count, not from stream timestamps: picture 50 at
        // 25 frames per second gets 2000.
        info.stamp = static_cast<int>(info.frame_number * 1000 / static_cast<uint32_t>(info.frame_rate));
        // This runs with g_mutex held, so the callback must not call the PlayM4 functions, which
        // take the same lock.
        callback(number, reinterpret_cast<const char*>(picture_.data()), static_cast<int>(picture_.size()), &info,
                 user, 0);
    }

    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<uint8_t> ps_;
    std::vector<uint8_t> es_;
    std::vector<uint8_t> picture_;
    uint32_t frames_ = 0;
};

// Guards g_ports and everything inside the ports, and stays held during decoding, so calls on
// different ports also wait for each other.
std::mutex g_mutex;
std::unique_ptr<Port> g_ports[kMaxPorts];
thread_local uint32_t t_last_error = kNoError;

// The port of a number, or null (the error of port -1 is kept per thread).
Port* PortOf(int port)
{
    if (port < 0 || port >= kMaxPorts || !g_ports[port])
        return nullptr;
    return g_ports[port].get();
}

// Turns a check into the API's 1 or 0, recording the error only on failure.
PlayM4Bool Result(Port* p, bool ok, uint32_t error)
{
    if (!ok)
        p->last_error = error;
    return ok ? 1 : 0;
}

}  // namespace

PlayM4Bool PlayM4_GetPort(int* port)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!port)
        return 0;
    // The lowest free number is handed out: with 0 and 2 taken, the caller gets 1.
    for (int i = 0; i < kMaxPorts; ++i)
    {
        if (!g_ports[i])
        {
            g_ports[i].reset(new Port);
            g_ports[i]->number = i;
            *port = i;
            return 1;
        }
    }
    // There is no port to hold this error, so it goes to the calling thread, where
    // PlayM4_GetLastError(-1) finds it.
    t_last_error = kNoPort;
    return 0;
}

PlayM4Bool PlayM4_FreePort(int port)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!PortOf(port))
        return 0;
    // Port's destructor closes the decoder, so a port can be freed without stopping it first.
    g_ports[port].reset();
    return 1;
}

// Every other call works on one port; its lock is the global one (ports are few and cheap).
#define WITH_PORT(port)                          \
    std::lock_guard<std::mutex> lock(g_mutex);   \
    Port* p = PortOf(port);                      \
    if (!p)                                      \
    {                                            \
        t_last_error = kParaOver;                \
        return 0;                                \
    }

PlayM4Bool PlayM4_SetStreamOpenMode(int port, uint32_t mode)
{
    // The macro returns 0 from the enclosing function for an unknown port; otherwise it leaves p
    // set and the lock held until the function ends.
    WITH_PORT(port);
    if (p->open)
        return Result(p, false, kOrderError);
    if (mode > kPlayM4StreamFile)
        return Result(p, false, kParaOver);
    p->mode = mode;
    return 1;
}

PlayM4Bool PlayM4_OpenStream(int port, const uint8_t* header, uint32_t header_len, uint32_t buffer_size)
{
    WITH_PORT(port);
    if (p->open)
        return Result(p, false, kOrderError);
    // The length is checked before any byte is read; 12 bytes are needed because the format sits
    // in bytes 10 and 11.
    if (!header || header_len < 12 || std::memcmp(header, "IMKH", 4) != 0 || buffer_size == 0)
        return Result(p, false, kParaOver);
    // Little-endian: bytes 00 01 give 0x0100 (H.264), and 05 00 give 5 (HEVC).
    const uint16_t format = static_cast<uint16_t>(header[10] | header[11] << 8);
    if (format != 0x0100 && format != 5)
        return Result(p, false, kParaOver);
    // This port is not open yet, so the count covers only the others; with 16 open, a further one
    // is refused.
    int open_streams = 0;
    for (const auto& other : g_ports)
        open_streams += other && other->open ? 1 : 0;
    if (open_streams >= kMaxOpenStreams)
        return Result(p, false, kNoDecoder);
    p->codec = format == 5 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    p->buffer_size = buffer_size;
    p->open = true;
    return 1;
}

PlayM4Bool PlayM4_SetDecCallBackMend(int port, PlayM4DecodeCallback callback, void* user)
{
    WITH_PORT(port);
    p->callback = callback;
    p->user = user;
    return 1;
}

PlayM4Bool PlayM4_Play(int port, void* window)
{
    WITH_PORT(port);
    (void)window;
    if (!p->open)
        return Result(p, false, kOrderError);
    // Playing again on a running port keeps its decoder and the data collected so far.
    if (!p->playing && !p->open_decoder())
        return Result(p, false, kDecodeError);
    p->playing = true;
    return 1;
}

PlayM4Bool PlayM4_InputData(int port, const uint8_t* data, uint32_t len)
{
    WITH_PORT(port);
    // Playing implies that PlayM4_Play has opened a decoder, which input() relies on without
    // checking.
    if (!p->playing)
        return Result(p, false, kOrderError);
    if (!data || len == 0)
        return Result(p, false, kParaOver);
    // input() records its own error, so Result is not used here.
    return p->input(data, len) ? 1 : 0;
}

PlayM4Bool PlayM4_ResetBuffer(int port, uint32_t type)
{
    WITH_PORT(port);
    (void)type;
    p->reset();
    return 1;
}

PlayM4Bool PlayM4_Fast(int port)
{
    WITH_PORT(port);
    // Only checks that the port is playing: pictures come out as fast as data is put in, so there
    // is no speed to change.
    return Result(p, p->playing, kOrderError);
}

PlayM4Bool PlayM4_Slow(int port)
{
    WITH_PORT(port);
    return Result(p, p->playing, kOrderError);
}

PlayM4Bool PlayM4_Stop(int port)
{
    WITH_PORT(port);
    // The stream stays open, so PlayM4_Play can follow and will create a new decoder.
    p->playing = false;
    p->close_decoder();
    return 1;
}

PlayM4Bool PlayM4_CloseStream(int port)
{
    WITH_PORT(port);
    if (!p->open)
        return Result(p, false, kOrderError);
    // Also frees one of the kMaxOpenStreams places for another port.
    p->open = false;
    p->reset();
    return 1;
}

PlayM4Bool PlayM4_CloseStreamEx(int port)
{
    // Takes no lock here, since PlayM4_CloseStream locks g_mutex itself and that mutex is not
    // recursive.
    return PlayM4_CloseStream(port);
}

uint32_t PlayM4_GetLastError(int port)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Port* p = PortOf(port);
    // Reading does not clear the error, so asking twice gives the same code.
    return p ? p->last_error : t_last_error;
}
