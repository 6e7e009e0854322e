// Shared by MediaPipeline's tests: the staged tree with the real plug-in manager, the test
// media made by make_media.sh, a recording sink and picture comparison.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "DadiveR3/XComPtr.h"
#include "FakeSourceJournal.h"
#include "Utils/CodecSink.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace mptest {

inline PluginLoaderEx& StagedLoader()
{
    static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
    return loader;
}

// Loads MediaPipeline from the staged tree (once per process) through the plug-in manager.
inline bool LoadMediaPipeline()
{
    static const int loaded =
        StagedLoader().LoadPluginFiles(L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline", 0, 1);
    return loaded > 0;
}

template <class I>
XComPtr<I> Create(const char* clsid)
{
    XComPtr<I> p;
    p.create(ClassId(clsid));
    return p;
}

inline std::string MediaPath(const std::string& name)
{
    return std::string(MEDIAPIPELINE_TEST_MEDIA) + "/" + name;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

// PSNR in dB of two equal-sized byte arrays (infinite when identical).
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

struct Packet
{
    int kind;
    std::vector<uint8_t> bytes;
    FrameInfo info;
};

struct Picture
{
    int width;
    int height;
    int frame_type;
    int frame_rate;
    std::vector<uint8_t> i420;
    bool planes_packed;  // u == y + w*h and v == u + w*h/4
};

// Records everything it is given; waits for counts with a deadline.
class RecordingSink : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override
    {
        Packet p;
        p.kind = kind;
        if (data && len > 0)
            p.bytes.assign(data, data + len);
        std::memset(&p.info, 0, sizeof(p.info));
        if (info)
            p.info = *info;
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.push_back(std::move(p));
        cv_.notify_all();
        return packets_.size() == 1 ? 100 : 0;  // lets tests see the sink's result travel back
    }

    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override
    {
        Picture pic;
        pic.width = info->width;
        pic.height = info->height;
        pic.frame_type = info->frame_type;
        pic.frame_rate = info->frame_rate;
        const size_t luma = static_cast<size_t>(pic.width) * pic.height;
        pic.planes_packed = planes->u == planes->y + luma && planes->v == planes->u + luma / 4 &&
                            planes->reserved == nullptr;
        pic.i420.assign(planes->y, planes->y + luma * 3 / 2);
        std::lock_guard<std::mutex> lock(mutex_);
        pictures_.push_back(std::move(pic));
        cv_.notify_all();
        return 0;
    }

    bool wait_packets(size_t n, int timeout_ms = 20000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return packets_.size() >= n; });
    }

    std::vector<Packet> packets()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_;
    }
    std::vector<Picture> pictures()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pictures_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Packet> packets_;
    std::vector<Picture> pictures_;
};

// Captures what this process writes to stderr (where the log goes without a log file).
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        std::snprintf(path_, sizeof(path_), "/tmp/mp_stderr_XXXXXX");
        int fd = mkstemp(path_);
        dup2(fd, 2);
        close(fd);
    }
    std::string finish()
    {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::vector<uint8_t> bytes = ReadFile(path_);
        unlink(path_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    int saved_;
    char path_[64];
};

// The fake source's journal (FakeSource must have been loaded, e.g. by a player).
inline XComPtr<Ix_FakeSourceJournal> Journal()
{
    return Create<Ix_FakeSourceJournal>(FAKE_SOURCE_JOURNAL_CLSID);
}

// Journal lines that contain `what`.
inline std::vector<std::string> JournalLines(const std::string& what)
{
    std::vector<std::string> found;
    XComPtr<Ix_FakeSourceJournal> j = Journal();
    if (!j)
        return found;
    for (const std::string& line : j->entries())
        if (line.find(what) != std::string::npos)
            found.push_back(line);
    return found;
}

}  // namespace mptest
