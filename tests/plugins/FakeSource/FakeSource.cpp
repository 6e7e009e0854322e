// FakeSource: see FakeSourceJournal.h.
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "AnnexBReader.h"
#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/XModuleMacros.h"
#include "FakeSourceJournal.h"
#include "Utils/WireCodec.h"

namespace {

// The one record shared by the sources and the journal class of this module. The mutex guards the
// lines; delivered is atomic because delivery threads raise it without taking the lock.
class Journal
{
public:
    static Journal& instance()
    {
        static Journal j;
        return j;
    }
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    // Returns a copy, so the caller can walk the lines while sources go on adding to the journal.
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        delivered = 0;
    }
    std::atomic<int> delivered{0};

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Not reset when the journal is cleared, so a number is not handed out again to a later source.
std::atomic<int> g_next_source{1};

std::string Describe(const StreamOpenParam& r)
{
    return "protocol=" + std::to_string(r.protocol) + " ip=" + r.ipaddr + " port=" + std::to_string(r.port) +
           " channel=" + std::to_string(r.channel) + " stream=" + std::to_string(r.stream) + " sn=" + r.chann_sn +
           " url=" + r.url + " cascade=" + r.cascade;
}

std::string Describe(const RecordQueryParam& q)
{
    return "st=" + q.start_time + " et=" + q.end_time + " type=" + std::to_string(q.rec_type);
}

bool EndsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

int32_t WireIdOf(ElementaryCodec codec)
{
    switch (codec)
    {
    case ElementaryCodec::kHevc:
        return wirecodec::WireIdOf(AV_CODEC_ID_HEVC);
    case ElementaryCodec::kMpeg4:
        return wirecodec::WireIdOf(AV_CODEC_ID_MPEG4);
    default:
        return wirecodec::WireIdOf(AV_CODEC_ID_H264);
    }
}

// Journals the calls it gets and replays a file to the sink. The opening calls go through
// start_delivery(), which fills units_, header_ and the pacing fields and only then starts
// thread_, so deliver() can read them without a lock. The stop calls join that thread before
// returning. set_callback() has to come before the opening call, because deliver() picks up sink_
// once at its start, and parameters likewise take effect at the next opening call.
class Cx_FakeSource : public Ix_StreamProtocolAdapter
{
    X_CLASS_BEGIN(Cx_FakeSource)
        X_INTERFACE(Ix_StreamProtocolAdapter)
    X_CLASS_END()

protected:
    Cx_FakeSource() : number_(g_next_source++) { log("created"); }
    // The thread must be joined first: it uses this object's members, and destroying a joinable
    // std::thread ends the process.
    ~Cx_FakeSource() override
    {
        stop_delivery();
        log("destroyed");
    }

public:
    int set_callback(ICodecSink* sink) override
    {
        sink_ = sink;
        log("set_callback");
        return 0;
    }
    int set_parameter(std::string key, std::string value) override
    {
        parameters_[key] = value;
        log("set_parameter " + key + "=" + value);
        return 0;
    }
    // The journal line shows the value the caller passed in *code, or -999 for a null pointer. The
    // code 42, the text and the result 7 differ, so a test can tell which of them was passed on.
    int get_last_error(int* code, std::string* text) override
    {
        log("get_last_error code_in=" + std::to_string(code ? *code : -999));
        if (code)
            *code = 42;
        if (text)
            *text = "fake error";
        return 7;
    }
    int realdata_play(const StreamOpenParam& request) override
    {
        log("realdata_play " + Describe(request) + " user=" + request.user_name);
        return start_delivery(request.url);
    }
    // Once this returns, no further callback comes from this source until it is opened again. It
    // must not be called from within the sink's callback, because the delivery thread would then
    // be joining itself.
    int realstop() override
    {
        log("realstop");
        stop_delivery();
        return -9;  // the player ignores it
    }
    int make_key_frame() override { return logged("make_key_frame", 11); }
    int ptz_control(int command, int stop_flag, int index, int speed, std::vector<int> extra) override
    {
        std::string line = "ptz_control " + std::to_string(command) + " " + std::to_string(stop_flag) + " " +
                           std::to_string(index) + " " + std::to_string(speed);
        for (int v : extra)
            line += " " + std::to_string(v);
        return logged(line, 12);
    }
    int record_play(const StreamOpenParam& request, const RecordQueryParam& range) override
    {
        log("record_play " + Describe(request) + " " + Describe(range));
        return start_delivery(request.url);
    }
    int record_pause() override { return logged("record_pause", -13); }
    int record_resume() override { return logged("record_resume", -14); }
    int record_slow() override { return logged("record_slow", 15); }
    int record_fast() override { return logged("record_fast", 16); }
    int record_stop() override
    {
        log("record_stop");
        stop_delivery();
        return -17;
    }
    int record_getlength() override { return logged("record_getlength", 18000); }
    int record_getpos() override { return logged("record_getpos", 19); }
    // The result depends on the argument (position 30 gives 31), which shows that the position
    // came through as well as the call.
    int record_setpos(int position) override { return logged("record_setpos " + std::to_string(position), position + 1); }
    int record_set_abstime(std::string time) override { return logged("record_set_abstime " + time, 21); }
    int record_get_abstime(std::string* time) override
    {
        if (time)
            *time = "2020-07-21 10:11:12";
        return logged("record_get_abstime", 22);
    }
    // A url ending in "fail" is still journaled, but returns -3 and adds nothing. Otherwise one
    // record spanning exactly the requested range is appended, and entries already in *found stay.
    int query_record(const StreamOpenParam& request, const RecordQueryParam& range,
                     std::vector<RecordFileInfo>* found) override
    {
        log("query_record " + Describe(request) + " " + Describe(range));
        if (EndsWith(request.url, "fail"))
            return -3;
        if (found)
        {
            RecordFileInfo info;
            info.start_time = range.start_time;
            info.end_time = range.end_time;
            info.file_name = "fake-1";
            info.file_size = 1234;
            found->push_back(info);
        }
        return 0;
    }
    // file_path is only journaled and no file is written; the packets go to the sink as in live
    // play.
    int start_download(const StreamOpenParam& request, const RecordQueryParam& range, std::string file_path) override
    {
        log("start_download " + Describe(request) + " " + Describe(range) + " file=" + file_path);
        return start_delivery(request.url);
    }
    int download_progress(int* percent, int reserved) override
    {
        if (percent)
            *percent = 55;
        return logged("download_progress " + std::to_string(reserved), 23);
    }
    int stop_download() override
    {
        log("stop_download");
        stop_delivery();
        return 24;
    }

private:
    void log(const std::string& what) { Journal::instance().add("#" + std::to_string(number_) + " " + what); }
    int logged(const std::string& what, int result)
    {
        log(what);
        return result;
    }

    // The fallback applies only to a key that was not set. A value that is not a number becomes 0
    // through atoi.
    int parameter(const char* key, int fallback) const
    {
        auto it = parameters_.find(key);
        return it == parameters_.end() ? fallback : std::atoi(it->second.c_str());
    }

    // Returns 0 once the thread runs, -3 for a url ending in "fail" and -1 when the file cannot be
    // opened. A previous delivery is stopped first, since its thread reads the members replaced
    // here and assigning to a joinable std::thread ends the process.
    int start_delivery(const std::string& url)
    {
        stop_delivery();
        if (EndsWith(url, "fail"))
            return -3;
        // "#header=" is 8 characters long, hence mark + 8. "/tmp/a.h264#header=short" gives the
        // path "/tmp/a.h264" and the mode "short"; without the mark, substr takes the whole url as
        // the path.
        const size_t mark = url.find("#header=");
        const std::string path = url.substr(0, mark);
        header_mode_ = mark == std::string::npos ? "" : url.substr(mark + 8);
        std::vector<uint8_t> data;
        if (!ReadWholeFile(path, &data))
            return -1;
        const ElementaryCodec codec = CodecOfFileName(path);
        units_ = SplitAccessUnits(data, codec);
        header_ = StreamHeader1::Make(WireIdOf(codec));
        if (header_mode_ == "forged")
            header_.bytes[0] = 'X';  // a header's size and codec id, but not its magic
        pace_ms_ = parameter("pace_ms", 0);
        frame_rate_ = parameter("frame_rate", 25);
        // stop_delivery() above left the flag set. If it stayed set, deliver() would send the
        // header and no units.
        stop_ = false;
        thread_ = std::thread([this] { deliver(); });
        return 0;
    }

    // With no thread running this only sets the flag, so repeated stops do no harm.
    void stop_delivery()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    // Runs on thread_. Without a sink it ends at once, and nothing is delivered or counted.
    void deliver()
    {
        ICodecSink* sink = sink_;
        if (!sink)
            return;
        FrameInfo zero;
        std::memset(&zero, 0, sizeof(zero));
        if (header_mode_ != "none")
        {
            // Only the length handed over shrinks in "short" mode; the header bytes stay the same.
            const int header_len = header_mode_ == "short" ? StreamHeader1::kSize - 1 : StreamHeader1::kSize;
            sink->realdata_callback(1, header_.data(), header_len, &zero);
            ++Journal::instance().delivered;
        }
        // The flag is read once per unit, before the wait. A stop that arrives during the wait
        // therefore still lets this unit go out, and the caller blocks for the rest of the wait
        // plus the callback.
        for (size_t i = 0; i < units_.size() && !stop_; ++i)
        {
            if (pace_ms_ > 0 && i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms_));
            FrameInfo info;
            std::memset(&info, 0, sizeof(info));
            info.frame_type = units_[i].key ? kFrameKey : kFrameOther;
            info.frame_rate = frame_rate_;
            // The 40 ms step is fixed and follows neither frame_rate nor pace_ms: the third unit
            // carries 80 whatever was set.
            info.timestamp = static_cast<int64_t>(i) * 40;
            sink->realdata_callback(1, reinterpret_cast<const char*>(units_[i].bytes.data()),
                                    static_cast<int>(units_[i].bytes.size()), &info);
            // Counted after the callback has returned, so a test that reads n knows that n
            // callbacks are complete.
            ++Journal::instance().delivered;
        }
    }

    const int number_;
    ICodecSink* sink_ = nullptr;
    std::map<std::string, std::string> parameters_;
    std::vector<AccessUnit> units_;
    StreamHeader1 header_;
    std::string header_mode_;
    int pace_ms_ = 0;
    int frame_rate_ = 25;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Holds no state of its own, so any instance reads and clears the same Journal.
class Cx_FakeSourceJournal : public Ix_FakeSourceJournal
{
    X_CLASS_BEGIN(Cx_FakeSourceJournal)
        X_INTERFACE(Ix_FakeSourceJournal)
    X_CLASS_END()

public:
    std::vector<std::string> entries() override { return Journal::instance().lines(); }
    void clear() override { Journal::instance().clear(); }
    int delivered() override { return Journal::instance().delivered; }
};

}  // namespace

// Both classes must stay in one module, because Journal::instance() is local to it and a journal
// class elsewhere would not see these lines.
XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(FAKE_SOURCE_CLSID, Cx_FakeSource)
    XDEFINE_CLASSMAP_ENTRY(FAKE_SOURCE_JOURNAL_CLSID, Cx_FakeSourceJournal)
XEND_DEFINE_MODULE()
