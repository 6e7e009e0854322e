// Stand-ins for MediaPipeline's stream player, decoder, scaler and packager, so the live player
// and the live FLV publisher can be driven packet by packet in-process.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_CodecStreamPackager.h"
#include "Codec/Ix_CodecStreamPlayer.h"
#include "Codec/Ix_CodecSwscale.h"
#include "DadiveR3/ClassIds.h"
#include "av_player/PipelineFactory.h"

namespace doubles {

// Reference counting shared by the doubles. An object starts with one reference, which belongs to
// whoever called Factory::create, so a single release without an add_ref destroys it.
template <class I>
class Counted : public I
{
public:
    long add_ref(HMODULE) override { return ++refs_; }
    long release(HMODULE) override
    {
        // The new count is kept in a local because refs_ is gone once the object has deleted
        // itself.
        long r = --refs_;
        if (r == 0)
            delete this;
        return r;
    }
    bool query_object(int, Ix_Object**, HMODULE) override { return false; }
    const char* class_name() const override { return "double"; }

private:
    std::atomic<long> refs_{1};
};

// A player that sets `*gone` once it is wholly destroyed: its first base goes last.
struct GoneFlag
{
    std::atomic<bool>* gone;
    ~GoneFlag() { *gone = true; }
};
template <class Player>
struct Watched : GoneFlag, Player
{
    template <class... Args>
    explicit Watched(std::atomic<bool>* g, Args&&... args) : GoneFlag{g}, Player(std::forward<Args>(args)...)
    {
    }
};

// What the doubles saw, shared with the test.
struct Record
{
    std::mutex m;
    std::condition_variable cv;
    int strategy = -1;
    int plays = 0;
    StreamOpenParam request;
    ICodecSink* sink = nullptr;
    bool stream_released = false;
    std::vector<std::vector<int>> ptz;  // command, stop_flag, index, speed
    int codec = -1;
    int inputs = 0;
    int decoded = 0;  // pictures the decoder has handed to its sink
    std::vector<int> input_types;
    std::vector<std::vector<int>> formats;  // set_format arguments
    // Calls inside the scaler now, and calls that found another one inside.
    std::atomic<int> scaling{0};
    std::atomic<int> scaler_overlaps{0};

    // Recorded playback: the opening call and the control calls in order ("pause",
    // "resume", "setpos:<n>", "abstime:<text>"); record_getlength answers `length`.
    int record_plays = 0;
    RecordQueryParam condition;
    std::vector<std::string> controls;
    int length = 60000;
    int length_calls = 0;

    // Packager: what it was opened with and the timestamps it was given; it writes "HDR", then
    // `packet_bytes` bytes a packet (the packet's first byte repeated) and "TRL"; with
    // `fail_input_at` n > 0 its n-th input_data fails.
    int container_codec = -1;
    std::string container_name;
    int container_width = 0;
    int container_height = 0;
    std::vector<char> extradata;
    std::vector<int64_t> packaged;
    std::vector<int> packaged_types;
    bool closed2 = false;
    int packet_bytes = 16;
    int fail_input_at = 0;

    // Decoder behaviour: pictures of this size for frame types 1 and 2.
    int picture_width = 64;
    int picture_height = 32;
    // While true the decoder's input_data waits (to let the queue fill).
    bool hold_decoder = false;

    // Stream player behaviour: realdata_play's (and record_play's) result, and while true
    // realdata_play waits (an opening call that takes its time).
    int play_result = 0;
    bool hold_play = false;
    int realstops = 0;
    // True from realstop until the next play: a delivery then would be a late one.
    bool stopped = false;
    // Held by a test while it delivers; realstop waits for it, as a source joins its thread.
    std::mutex delivery;

    // Packager: what it was opened with, what it packed, and calls after its close.
    int packager_codec = -1;
    int packager_opens = 0;
    int open_width = 0, open_height = 0, open_fps = 0;
    std::string open_name;
    std::vector<uint8_t> open_extradata;
    int open_result = 0;
    std::vector<int64_t> packed_timestamps;
    std::vector<int> packed_types;
    int packager_closes = 0;
    int calls_after_close = 0;
    bool packager_released = false;

    // Wakes every waiter, because a held decoder and a waiting test share this condition variable.
    // After clearing hold_decoder a test has to call this, since the decoder's wait has no
    // timeout.
    void notify()
    {
        cv.notify_all();
    }
    // Waits until `pred` (evaluated under the lock) holds; polls, since some conditions
    // change without a notification.
    template <class Pred>
    bool wait(Pred pred, int ms = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> lock(m);
        // The predicate is tested before the deadline, so a condition that already holds succeeds
        // even with `ms` 0. The predicate must not lock `m` itself, as it is already held here.
        while (!pred())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            cv.wait_for(lock, std::chrono::milliseconds(10));
        }
        return true;
    }
};

class StreamPlayer : public Counted<Ix_CodecStreamPlayer>
{
public:
    explicit StreamPlayer(Record* r) : r_(r) {}
    ~StreamPlayer() override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->stream_released = true;
        r_->notify();
    }
    int set_stream_strategy(int s) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->strategy = s;
        return 0;
    }
    int set_callback(ICodecSink* sink) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->sink = sink;
        return 0;
    }
    int set_parameter(std::string, std::string) override { return 0; }
    int get_last_error(int* c, std::string*) override { return -1; }
    int realdata_play(int, const StreamOpenParam& request) override
    {
        std::unique_lock<std::mutex> lock(r_->m);
        r_->plays++;
        r_->request = request;
        r_->stopped = false;
        r_->notify();
        r_->cv.wait(lock, [this] { return !r_->hold_play; });
        return r_->play_result;
    }
    int realstop() override
    {
        std::lock_guard<std::mutex> delivering(r_->delivery);
        std::lock_guard<std::mutex> lock(r_->m);
        r_->realstops++;
        r_->stopped = true;
        r_->notify();
        return 0;
    }
    int make_key_frame() override { return -1; }
    int ptz_control(int command, int stop_flag, int index, int speed, std::vector<int>) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->ptz.push_back({command, stop_flag, index, speed});
        r_->notify();
        return 0;
    }
    int record_play(int, const StreamOpenParam& request, const RecordQueryParam& condition) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->record_plays++;
        r_->request = request;
        r_->condition = condition;
        r_->notify();
        return r_->play_result;
    }
    int record_pause() override { return control("pause"); }
    int record_resume() override { return control("resume"); }
    int record_slow() override { return -1; }
    int record_fast() override { return -1; }
    int record_stop() override { return 0; }
    int record_hold() override { return 0; }
    int record_getlength() override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->length_calls++;
        return r_->length;
    }
    int record_getpos() override { return 0; }
    int record_setpos(int pos) override { return control("setpos:" + std::to_string(pos)); }
    int record_set_abstime(std::string text) override { return control("abstime:" + text); }
    int record_get_abstime(std::string*) override { return -1; }
    int query_record(const StreamOpenParam&, const RecordQueryParam&, std::vector<RecordFileInfo>*) override
    {
        return -1;
    }
    int start_download(const StreamOpenParam&, const RecordQueryParam&, std::string) override { return -1; }
    int download_progress(int*, int) override { return -1; }
    int stop_download() override { return -1; }
    int set_label(std::string, int) override { return 0; }
    int start_dump(std::string) override { return -1; }
    int stop_dump() override { return 0; }
    int get_frame_counters(int* a, int* b) override
    {
        *a = *b = 0;
        return 0;
    }

private:
    // Takes the lock for all the control calls, which makes the list's order the order in which
    // they arrived; record_setpos(5000) appends "setpos:5000".
    int control(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->controls.push_back(what);
        r_->notify();
        return 0;
    }

    Record* r_;
};

// Every video packet of type 1 or 2 becomes one picture whose bytes all hold the packet's
// first byte.
class Decoder : public Counted<Ix_CodecStreamDecoder>
{
public:
    explicit Decoder(Record* r) : r_(r) {}
    int set_callback(ICodecSink* sink) override
    {
        // Written without the lock, so the sink has to be set before another thread starts calling
        // input_data.
        sink_ = sink;
        return 0;
    }
    int open_stream(int, int, int codec) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->codec = codec;
        return 0;
    }
    int input_data(int frame_type, int, const char* data, int len, int64_t) override
    {
        int w, h;
        {
            std::unique_lock<std::mutex> lock(r_->m);
            // Waiting releases the lock, so the test can still read the record. The input is not
            // counted until the hold ends, and `inputs` stands still meanwhile.
            r_->cv.wait(lock, [this] { return !r_->hold_decoder; });
            r_->inputs++;
            r_->input_types.push_back(frame_type);
            w = r_->picture_width;
            h = r_->picture_height;
            r_->notify();
        }
        // Other frame types and empty packets are counted as inputs but give no picture; the
        // length test also protects the read of data[0].
        if ((frame_type != 1 && frame_type != 2) || !sink_ || len < 1)
            return 0;
        // One full-size plane and two quarter-size ones. With 64 x 32 that is 2048 + 512 + 512 =
        // 3072 bytes, the planes starting at 0, 2048 and 2560. The buffer lives only until this
        // call returns, so a sink that keeps the picture must copy it.
        std::vector<uint8_t> picture(static_cast<size_t>(w) * h * 3 / 2, static_cast<uint8_t>(data[0]));
        PicturePlanes planes{picture.data(), picture.data() + w * h, picture.data() + w * h + w * h / 4, nullptr};
        PictureInfo info{w, h, static_cast<int16_t>(frame_type), 0, 25, 0};
        // Called without the lock, because the sink may go on to use another double, such as
        // Scaler::set_format, which takes it.
        sink_->decframe_callback(&planes, &info);
        std::lock_guard<std::mutex> lock(r_->m);
        r_->decoded++;
        r_->notify();
        return 0;
    }
    int close_stream() override { return 0; }

private:
    Record* r_;
    ICodecSink* sink_ = nullptr;
};

// Records its formats and fills the destination with 0xAB.
class Scaler : public Counted<Ix_CodecSwscale>
{
public:
    explicit Scaler(Record* r) : r_(r) {}
    int set_format(int sc, int sw, int sh, int dc, int dw, int dh, int flip) override
    {
        Inside inside(r_);
        std::lock_guard<std::mutex> lock(r_->m);
        r_->formats.push_back({sc, sw, sh, dc, dw, dh, flip});
        dst_bytes_ = dc == 8 ? dw * dh * 4 : dw * dh * 3 / 2;
        return dw > 0 && dh > 0 ? 0 : -1;
    }
    int scale(const char*, int, char* dst, int* len) override
    {
        Inside inside(r_);
        if (dst)
            std::memset(dst, 0xAB, dst_bytes_);
        *len = dst_bytes_;
        return 0;
    }
    int scale_planes(const uint8_t* const*, const int*, char* dst, int* len) override
    {
        return scale(nullptr, 0, dst, len);
    }

private:
    // One call inside the scaler, which stays a moment so that another caller would meet it.
    struct Inside
    {
        Record* r;
        explicit Inside(Record* record) : r(record)
        {
            if (r->scaling.fetch_add(1) > 0)
                r->scaler_overlaps++;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        ~Inside() { r->scaling--; }
    };

    Record* r_;
    int dst_bytes_ = 0;
};

// Packs a packet into a fake tag: 'T', the frame type, the timestamp (8 bytes), then the
// packet's bytes; the header is "FLVHDR".
class TagPackager : public Counted<Ix_CodecStreamPackager>
{
public:
    static const size_t kTagHead = 10;

    explicit TagPackager(Record* r) : r_(r) {}
    ~TagPackager() override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->packager_released = true;
        r_->notify();
    }
    void set_callback(ICodecSink*) override {}
    void set_parameter(std::string, std::string) override {}
    void set_codec(int which, int codec) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        if (which == 0)
            r_->packager_codec = codec;
    }
    int open_stream2(std::string name, int w, int h, int fps, const char* extradata, int n, char* out, int out_size,
                     int* header_len) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        closed_ = false;
        r_->packager_opens++;
        r_->open_name = name;
        r_->open_width = w;
        r_->open_height = h;
        r_->open_fps = fps;
        r_->open_extradata.assign(extradata, extradata + (n > 0 ? n : 0));
        if (r_->open_result != 0)
            return r_->open_result;
        std::memcpy(out, "FLVHDR", 6);
        *header_len = out_size >= 6 ? 6 : 0;
        r_->notify();
        return 0;
    }
    int open_stream(std::string, const char*, int) override { return -1; }
    int input_data(int frame_type, const char* data, int len, int64_t ts, char* out, int out_size,
                   int* out_len) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        *out_len = 0;
        if (closed_)
        {
            r_->calls_after_close++;
            return -1;
        }
        if (r_->stopped)
            r_->calls_after_close++;  // the player was stopped: nothing may arrive any more
        if (static_cast<size_t>(len) + kTagHead > static_cast<size_t>(out_size))
            return -1;
        out[0] = 'T';
        out[1] = static_cast<char>(frame_type);
        std::memcpy(out + 2, &ts, 8);
        std::memcpy(out + kTagHead, data, static_cast<size_t>(len));
        *out_len = len + static_cast<int>(kTagHead);
        r_->packed_timestamps.push_back(ts);
        r_->packed_types.push_back(frame_type);
        r_->notify();
        return 0;
    }
    int write_data(int, const char*, int, int64_t) override { return -1; }
    int close_stream2(char*, int, int*) override { return close_stream(); }
    int close_stream() override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        closed_ = true;
        r_->packager_closes++;
        r_->notify();
        return 0;
    }

private:
    Record* r_;
    bool closed_ = true;
};

// Writes recognisable marker bytes in place of a real container, so a test can follow the header,
// each packet and the trailer through the code that queues them. Only the calls that return bytes
// in the caller's buffer work; open_stream and write_data refuse.
class Packager : public Counted<Ix_CodecStreamPackager>
{
public:
    explicit Packager(Record* r) : r_(r) {}
    void set_callback(ICodecSink*) override {}
    void set_parameter(std::string, std::string) override {}
    void set_codec(int which, int codec_id) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        // Codecs set for any other index are ignored.
        if (which == 0)
            r_->container_codec = codec_id;
    }
    int open_stream2(std::string name, int width, int height, int, const char* extradata, int size, char* out, int,
                     int* header_len) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        r_->container_name = name;
        r_->container_width = width;
        r_->container_height = height;
        r_->extradata.assign(extradata, extradata + size);
        std::memcpy(out, "HDR", 3);
        *header_len = 3;
        return 0;
    }
    int open_stream(std::string, const char*, int) override { return -1; }
    int input_data(int frame_type, const char* data, int len, int64_t timestamp, char* out, int, int* out_len) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        *out_len = 0;
        // Failed inputs are not added to `packaged`, so the failure persists: with fail_input_at
        // 3, two packets succeed, the third call sees 2 + 1 >= 3 and fails, and so does each later
        // one until the test changes the setting. Packagers from one factory share this count.
        if (r_->fail_input_at > 0 && static_cast<int>(r_->packaged.size()) + 1 >= r_->fail_input_at)
            return -1;
        r_->packaged.push_back(timestamp);
        r_->packaged_types.push_back(frame_type);
        std::memset(out, len > 0 ? data[0] : 0, static_cast<size_t>(r_->packet_bytes));
        *out_len = r_->packet_bytes;
        r_->notify();
        return 0;
    }
    int write_data(int, const char*, int, int64_t) override { return -1; }
    int close_stream2(char* out, int, int* out_len) override
    {
        std::lock_guard<std::mutex> lock(r_->m);
        // Set here and not in close_stream, so it shows that the trailer was asked for.
        r_->closed2 = true;
        std::memcpy(out, "TRL", 3);
        *out_len = 3;
        r_->notify();
        return 0;
    }
    int close_stream() override { return 0; }

private:
    Record* r_;
};

class Factory : public PipelineFactory
{
public:
    Record record;
    bool no_stream_player = false;
    // The live FLV tests take the tag packager; the download tests the plain one.
    bool tag_packager = false;

    Ix_Object* create(const char* clsid, int) override
    {
        std::string id = clsid;
        if (id == clsid::kCodecStreamPlayer)
            return no_stream_player ? nullptr : new StreamPlayer(&record);
        if (id == clsid::kCodecStreamDecoder)
            return new Decoder(&record);
        if (id == clsid::kCodecSwscale)
            return new Scaler(&record);
        if (id == clsid::kCodecStreamPackager)
            return tag_packager ? static_cast<Ix_Object*>(new TagPackager(&record)) : new Packager(&record);
        return nullptr;
    }
};

}  // namespace doubles
