// The download player against pipeline doubles and real files: the container opened at the
// first key frame with the header's codec and size, packets stamped 40 ms apart, the range's
// end, stop, keep-alives that do not keep a finished range alive, a refused path, a write
// error (a file-size limit), a range without video; and the registry's finished entries.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineDoubles.h"
#include "av_player/AVPlayerDownload.h"
#include "av_player/DownloadFile.h"
#include "av_player/PlayerSessions.h"
#include "av_player/RecordDaySheet.h"

namespace {

// Stands in for the session registry as the download player's owner. The three stop calls answer
// -1, so no test can end a download through its owner. Just the final report is recorded.
class Owner : public PlayerOwner
{
public:
    std::atomic<int> finished{0};
    std::atomic<int> status{99};
    std::atomic<int> progress{-1};
    int real_stop(std::string) override { return -1; }
    int record_stop(std::string) override { return -1; }
    int download_stop(std::string) override { return -1; }
    // The player may report from another thread, so the result goes into atomics and finished is
    // raised last: whoever sees finished above zero also reads the status and progress that belong
    // to it.
    int download_finished(std::string, int s, int p) override
    {
        status = s;
        progress = p;
        ++finished;
        return 0;
    }
};

struct TempDir
{
    std::string path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the six X characters, so the template has to be a
        // writable array rather than a string literal. The path is copied out before the array
        // goes away.
        char t[] = "/tmp/dlXXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// A file that is missing or still empty gives an empty string, not an error, so this can be polled
// while a download is running.
std::string Contents(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The plain opener has no root folder, name rules or holding of files, which keeps the player's
// tests apart from those of download_file. O_CREAT makes the file but no folder, so the parent has
// to exist already.
int OpenPlain(const std::string& path, std::string* why)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        *why = "cannot open";
    return fd;
}

// The default range lasts two seconds, or 50 frames at 40 ms. Tests that must not reach the end of
// the range pass an end one hour after the start instead.
const char* const kStart = "2024-05-01 10:00:00";
const char* const kEnd = "2024-05-01 10:00:02";

// Frame timestamps are in milliseconds while the parsed text is in seconds. StartMs() + 1000 is
// therefore the middle of the default range and StartMs() + 2000 its end.
int64_t StartMs()
{
    return record_times::ParseTimeText(kStart) * 1000;
}

// One download with all it works on. The player is reference counted and was given pointers to
// factory and owner, so the destructor has to finish with it before those members are destroyed.
struct Download
{
    doubles::Factory factory;
    Owner owner;
    TempDir dir;
    AVPlayerDownload* player;
    std::string path;

    // Construction starts nothing; a test can still change the factory's record before start().
    // The name is relative to the temporary folder, in which just "sub" is created.
    explicit Download(const std::string& name = "sub/b.mp4", int no_video_ms = 8000,
                      AVPlayerDownload::FileOpener opener = OpenPlain)
    {
        DownloadTimings t;
        t.no_video_ms = no_video_ms;
        t.end_wait_ms = 10;
        player = new AVPlayerDownload(&factory, &owner, opener, t);
        ::mkdir(dir.file("sub").c_str(), 0755);
        path = dir.file(name);
    }
    // After an accepted start this waits until the playback has been requested, so frames pushed
    // next meet a running download. A refused start returns at once, since no playback would ever
    // come to wait for.
    int start(const std::string& end = kEnd)
    {
        RecordQueryParam condition;
        condition.start_time = kStart;
        condition.end_time = end;
        std::string sessid = "dl-1";
        int error = 0;
        int rc = player->download_start(StreamOpenParam(), condition, path, &sessid, &error);
        if (rc == 0)
        {
            auto& r = factory.record;
            EXPECT_TRUE(r.wait([&] { return r.record_plays == 1; }));
        }
        return rc;
    }
    // Each frame is 32 bytes of the same value, so a test can recognise a frame by its content. A
    // kFrameNoData frame is the keep-alive and carries a null pointer with length 0.
    void push(int frame_type, int64_t timestamp, char first = 7)
    {
        std::vector<char> bytes(32, first);
        FrameInfo info{};
        info.frame_type = static_cast<int16_t>(frame_type);
        info.timestamp = timestamp;
        ICodecSink* sink = player;
        sink->realdata_callback(kSinkKindStream, frame_type == kFrameNoData ? nullptr : bytes.data(),
                                frame_type == kFrameNoData ? 0 : 32, &info);
    }
    void header(int codec, int w, int h)
    {
        StreamHeader1 hd = StreamHeader1::Make(codec, w, h);
        FrameInfo info{};
        static_cast<ICodecSink*>(player)->realdata_callback(kSinkKindStream, hd.data(), StreamHeader1::kSize, &info);
    }
    // The owner's report alone is not enough: the stream must be released too, otherwise the
    // player could still be busy with the doubles when the test goes on to take them down.
    bool wait_finished(int ms = 10000)
    {
        return factory.record.wait([&] { return owner.finished.load() > 0 && factory.record.stream_released; }, ms);
    }
    // The order matters: stop the download, wait for its end, then give up the reference. The stop
    // does no harm after a download that has already finished, and the short sleep leaves a thread
    // that has just reported time to return before factory and owner go.
    ~Download()
    {
        player->download_stop("");
        wait_finished();
        player->release();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

}  // namespace

// Follows a whole download from the stream header to the trailer. The header announces the newer
// H.265 code and 320 x 240, and both must arrive at the container, the codec in its older code.
TEST(DownloadPlayer, TheFirstKeyFrameOpensTheContainerOfTheHeadersCodecAndSize)
{
    Download d;
    ASSERT_EQ(d.start(), 0);
    d.header(kWireCodecHevc, 320, 240);
    d.push(kFrameOther, StartMs());  // before any key frame: not in the file
    d.push(kFrameKey, StartMs() + 40, 1);
    // With the key frame at 40 ms, these 48 frames from 80 to 1960 ms and the last one at 2000 ms
    // make 50 packets. The frame sent before the key frame is not counted.
    for (int i = 2; i <= 49; ++i)
        d.push(kFrameOther, StartMs() + 40 * i, static_cast<char>(i));
    d.push(kFrameOther, StartMs() + 2000, 50);  // the range's end: packaged, then the end
    ASSERT_TRUE(d.wait_finished());
    EXPECT_EQ(d.owner.status.load(), kDownloadOk);
    EXPECT_EQ(d.owner.progress.load(), 100);
    auto& r = d.factory.record;
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.strategy, STREAM_STRATEGY_ALL);
    EXPECT_EQ(r.container_codec, kWireCodecHevcOld) << "173 and 174 are both H.265 for the container";
    EXPECT_EQ(r.container_name, "b.mp4");
    // Width and height are checked as one number: 320 * 10000 + 240 = 3200240.
    EXPECT_EQ(r.container_width * 10000 + r.container_height, 3200240);
    EXPECT_EQ(r.extradata, std::vector<char>(32, 1)) << "the key frame is the extradata";
    ASSERT_EQ(r.packaged.size(), 50u);
    // The expected stamps run from 40 to 2000, so a dropped, doubled or reordered packet shows up
    // at its index.
    for (size_t i = 0; i < r.packaged.size(); ++i)
        EXPECT_EQ(r.packaged[i], static_cast<int64_t>(40 * (i + 1)));
    EXPECT_EQ(r.packaged_types[0], kFrameKey);
    EXPECT_TRUE(r.closed2);
    const std::string file = Contents(d.path);
    // The double writes "HDR", 16 bytes for each packet and "TRL", which makes 3 + 800 + 3 = 806
    // bytes. The byte after "HDR" is 1, the fill value of the key frame, so the first packet
    // follows the header directly.
    ASSERT_EQ(file.size(), 3u + 50 * 16 + 3);
    EXPECT_EQ(file.substr(0, 4), std::string("HDR") + '\x01');
    EXPECT_EQ(file.substr(file.size() - 3), "TRL");
}

// Newer and older codes of one codec fall together on the older one, and an older code maps to
// itself. The unknown code 0 falls back to H.264, so a container can be opened for a stream whose
// header names no codec.
TEST(DownloadPlayer, ContainerCodecs)
{
    EXPECT_EQ(AVPlayerDownload::ContainerCodecOf(kWireCodecHevc), kWireCodecHevcOld);
    EXPECT_EQ(AVPlayerDownload::ContainerCodecOf(kWireCodecHevcOld), kWireCodecHevcOld);
    EXPECT_EQ(AVPlayerDownload::ContainerCodecOf(kWireCodecH264), kWireCodecH264Old);
    EXPECT_EQ(AVPlayerDownload::ContainerCodecOf(kWireCodecH264Old), kWireCodecH264Old);
    EXPECT_EQ(AVPlayerDownload::ContainerCodecOf(kWireCodecMpeg4Old), kWireCodecMpeg4Old);
    EXPECT_EQ(AVPlayerDownload::ContainerCodecOf(0), kWireCodecH264Old);
}

// MPEG-4 Part 2 opens its container with the headers in front of the first VOP; the other
// codecs with the whole key frame (the packager takes its parameter sets from it).
TEST(DownloadPlayer, ExtradataOfTheFirstKeyFrame)
{
    // The VOP start code 00 00 01 B6 begins at offset 6 here, behind a header unit of six bytes.
    // In vop_only it begins at offset 0. The casts are needed because 0xB6 does not fit a signed
    // char inside braces.
    const char vol_then_vop[] = {0, 0, 1, 0x20, 9, 9, 0, 0, 1, static_cast<char>(0xB6), 1};
    const char vop_only[] = {0, 0, 1, static_cast<char>(0xB6), 1, 2};
    EXPECT_EQ(AVPlayerDownload::ExtradataLength(kWireCodecMpeg4Old, vol_then_vop, 11), 6);
    // The same 6 for another reason: nothing stands in front of the VOP, so the length falls back
    // to the whole frame instead of 0.
    EXPECT_EQ(AVPlayerDownload::ExtradataLength(kWireCodecMpeg4Old, vop_only, 6), 6);
    EXPECT_EQ(AVPlayerDownload::ExtradataLength(kWireCodecH264Old, vol_then_vop, 11), 11);
    EXPECT_EQ(AVPlayerDownload::ExtradataLength(kWireCodecHevcOld, vol_then_vop, 11), 11);
}

TEST(DownloadPlayer, ProgressFollowsTheRangeAndStopStillFinishesTheFile)
{
    Download d;
    ASSERT_EQ(d.start(), 0);
    d.push(kFrameKey, StartMs());
    d.push(kFrameOther, StartMs() + 1000);
    auto& r = d.factory.record;
    // The second packet is handled once its progress is counted too (just after packaging it).
    int status = 9, progress = 0;
    // Two packaged packets are not proof enough, because the progress may have been read just
    // before the second one was counted. The wait goes on while it still reads 5; the status is
    // then read afresh for the checks.
    ASSERT_TRUE(r.wait([&] {
        d.player->download_status("", &status, &progress);
        return r.packaged.size() == 2 && progress != 5;
    }));
    d.player->download_status("", &status, &progress);
    EXPECT_EQ(status, 0);
    // The second frame lies 1000 ms into a range of 2000 ms.
    EXPECT_EQ(progress, 50);
    d.player->download_stop("");
    ASSERT_TRUE(d.wait_finished());
    // A stop at half the range still reports 100, because the file is complete as far as it goes.
    EXPECT_EQ(d.owner.progress.load(), 100);
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_TRUE(r.closed2) << "a stopped download has its trailer";
}

// The range ends an hour after its only frame, so the end cannot be reached by timestamp. What
// finishes the download is the 300 ms without video, which keep-alives every 20 ms would put off
// for ever if they counted as video.
TEST(DownloadPlayer, KeepAlivesDoNotKeepAFinishedRangeAlive)
{
    Download d("sub/k.flv", 300);
    ASSERT_EQ(d.start("2024-05-01 11:00:00"), 0);
    d.push(kFrameKey, StartMs());
    // The source's range is over: only keep-alives come now.
    const auto last_video = std::chrono::steady_clock::now();
    while (d.owner.finished.load() == 0 && std::chrono::steady_clock::now() - last_video < std::chrono::seconds(5))
    {
        d.push(kFrameNoData, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(d.owner.finished.load(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - last_video, std::chrono::seconds(3));
    EXPECT_EQ(d.owner.progress.load(), 100);
    std::lock_guard<std::mutex> lock(d.factory.record.m);
    EXPECT_EQ(d.factory.record.packaged.size(), 1u) << "keep-alives are not packaged";
}

// Differs from the keep-alive test in that no frame came at all: the same silence is then a
// failure with a progress below 100, not the end of the range.
TEST(DownloadPlayer, ARangeWithoutVideoEndsWithAnErrorStatus)
{
    Download d("sub/none.mp4", 200);
    ASSERT_EQ(d.start(), 0);
    ASSERT_TRUE(d.wait_finished());
    EXPECT_EQ(d.owner.status.load(), kDownloadNoVideo);
    EXPECT_LT(d.owner.progress.load(), 100);
}

// The status is the same as for a range without video, so the time tells the two apart: the limit
// without video is 8000 ms here, and an end within 4000 ms can only come from the refusal. The
// start itself still succeeds.
TEST(DownloadPlayer, ARefusedRangeEndsTheDownloadAtOnce)
{
    Download d("sub/refused.mp4", 8000);
    d.factory.record.play_result = -1;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(d.start(), 0);
    ASSERT_TRUE(d.wait_finished(4000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
    EXPECT_EQ(d.owner.status.load(), kDownloadNoVideo);
}

TEST(DownloadPlayer, ARefusedPathStartsNothing)
{
    Download d("sub/x.mp4", 8000, [](const std::string&, std::string* why) {
        *why = "refused";
        return -1;
    });
    EXPECT_EQ(d.start(), -1);
    EXPECT_EQ(d.factory.record.record_plays, 0);
    // The destructor waits for both the report and the released stream. Neither comes when nothing
    // was started, so without these two lines it would sit out its full ten seconds.
    d.owner.finished = 1;  // nothing to wait for
    d.factory.record.stream_released = true;
}

// The file a page names: a container name, below the download root, through no link, over
// nothing but a regular file; whatever is refused leaves the folders as they were.
TEST(DownloadFile, OnlyAContainerNameBelowTheRootThroughNoLinkIsOpened)
{
    char tmpl[] = "/tmp/downloadfileXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    const std::string root = base + "/root";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/cam").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((base + "/outside").c_str(), 0755), 0);
    // Two kinds of link are set up: "away" is a folder on the way to the file, "link.mp4" is the
    // file itself and even points to a file inside the root.
    ASSERT_EQ(::symlink((base + "/outside").c_str(), (root + "/away").c_str()), 0);
    std::ofstream(root + "/kept.mp4") << "keep";
    ASSERT_EQ(::symlink((root + "/kept.mp4").c_str(), (root + "/link.mp4").c_str()), 0);
    // Opening a FIFO for writing blocks while it has no reader, unless the open is non-blocking.
    // This case therefore also shows that the opener does not hang on one.
    ASSERT_EQ(::mkfifo((root + "/pipe.flv").c_str(), 0644), 0);

    struct Case
    {
        std::string path;
        bool opened;
        const char* reason;  // a part of the refusal's reason
    };
    // Some pairs differ by little: ".FLV" passes because case does not matter, while "cam/.mp4"
    // has an ending but no name. "cam/../g.mp4" would stay inside the root and is refused all the
    // same. The "-twin" folder begins with the root's text without lying below it, so comparing
    // bare prefixes would let it through.
    const Case cases[] = {
        {"a.mp4", true, ""},
        {"cam/b.FLV", true, ""},
        {root + "/cam/c.mpeg", true, ""},
        {"cam\\d.h264", true, ""},
        {"kept.mp4", true, ""},  // a regular file is replaced
        {"e.avi", false, "not a .mp4"},
        {"cam/.mp4", false, "not a .mp4"},
        {"", false, "no file name"},
        {"../f.mp4", false, "\"..\""},
        {"cam/../g.mp4", false, "\"..\""},
        {base + "/outside/h.mp4", false, "outside the root folder"},
        {root + "-twin/i.mp4", false, "outside the root folder"},
        {"away/j.mp4", false, "symbolic link"},
        {"link.mp4", false, "symbolic link"},
        {"pipe.flv", false, "cannot be opened"},
        {"cam", false, "not a .mp4"},
        {"missing/k.mp4", false, "cannot be opened"},
    };
    for (const Case& c : cases)
    {
        std::string why;
        int fd = download_file::OpenBelow(root, c.path, &why);
        EXPECT_EQ(fd >= 0, c.opened) << c.path << ": " << why;
        if (fd >= 0)
            download_file::Close(fd);
        else
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
    }
    struct stat st;
    EXPECT_EQ(::stat((root + "/cam/d.h264").c_str(), &st), 0) << "\\ separates folders";
    EXPECT_EQ(::stat((root + "/kept.mp4").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "an opened file is emptied";
    // Beyond the returned -1, the disk is checked too: a refused open must not have created its
    // file behind the link or outside the root.
    EXPECT_NE(::stat((base + "/outside/h.mp4").c_str(), &st), 0);
    EXPECT_NE(::stat((base + "/outside/j.mp4").c_str(), &st), 0);
    EXPECT_NE(::stat((root + "/missing").c_str(), &st), 0) << "no folder is created";
    EXPECT_EQ(std::system(("rm -rf '" + base + "'").c_str()), 0);
}

// One file, one download: while a download holds its file, no other opens it by any of its
// names, and what it wrote stays; another file is free meanwhile, and the file is free again
// once the download that held it has finished.
TEST(DownloadFile, WhileADownloadWritesAFileNoOtherOpensItByAnyName)
{
    // The folder's name is known only once d has been built, so the opener captures root by
    // reference, and root must be set before start() calls the opener.
    std::string root;
    Download d("sub/held.mp4", 8000, [&root](const std::string& path, std::string* why) {
        return download_file::OpenBelow(root, path, why);
    });
    root = d.dir.path;
    ASSERT_EQ(d.start(), 0);
    d.push(kFrameKey, StartMs());
    // There must be bytes on disk before the refused opens: on an empty file, a truncation by one
    // of them would go unnoticed.
    ASSERT_TRUE(d.factory.record.wait([&] { return Contents(d.path).size() > 0; }));
    const std::string written = Contents(d.path);
    // Five spellings of one file: relative, absolute, with extra dots and slashes, with a
    // backslash, and absolute with a dot. A comparison of the path texts would miss most of them.
    for (const std::string& name : {std::string("sub/held.mp4"), d.path, std::string("./sub//held.mp4"),
                                    std::string("sub\\held.mp4"), root + "/sub/./held.mp4"})
    {
        std::string why;
        const int fd = download_file::OpenBelow(root, name, &why);
        EXPECT_EQ(fd, -1) << name;
        if (fd >= 0)
            download_file::Close(fd);
        else
            EXPECT_EQ(why, "another download is writing this file") << name;
    }
    EXPECT_EQ(Contents(d.path), written) << "the refused opens left the file as it was";
    std::string why;
    const int other = download_file::OpenBelow(root, "sub/other.mp4", &why);
    EXPECT_GE(other, 0) << why;
    download_file::Close(other);

    d.player->download_stop("");
    ASSERT_TRUE(d.wait_finished());
    // This open works only after wait_finished(), when the download has let go of the file. The
    // stop request by itself does not promise that.
    const int again = download_file::OpenBelow(root, "sub/held.mp4", &why);
    EXPECT_GE(again, 0) << why;
    EXPECT_EQ(Contents(d.path), "") << "the next download empties it";
    download_file::Close(again);
}

// Each round uses a new file name, and the two threads spell it differently, one relative and one
// absolute. Fifty rounds give the two opens many chances to overlap.
TEST(DownloadFile, OfTwoDownloadsStartingAtOnceOneGetsTheFile)
{
    TempDir dir;
    for (int round = 0; round < 50; ++round)
    {
        const std::string name = "race" + std::to_string(round) + ".flv";
        std::atomic<int> ready{0};
        int fds[2] = {-1, -1};
        auto open = [&](int i) {
            // Each thread announces itself and spins until the other has done so too, which brings
            // the two opens as close together as possible.
            ++ready;
            while (ready.load() < 2)
            {
            }
            std::string why;
            fds[i] = download_file::OpenBelow(dir.path, i == 0 ? name : dir.file(name), &why);
        };
        std::thread a(open, 0);
        std::thread b(open, 1);
        a.join();
        b.join();
        // Both descriptors are still open here. Closing the winner's inside its thread would free
        // the file and let the second open succeed rightly.
        EXPECT_EQ((fds[0] >= 0) + (fds[1] >= 0), 1) << name;
        for (int fd : fds)
            if (fd >= 0)
                download_file::Close(fd);
    }
}

// The limit and the signal handling belong to the whole process, so both are put back at the end.
// The inner block destroys the download first, while SIGXFSZ is still ignored.
TEST(DownloadPlayer, AWriteErrorEndsTheDownloadWithAnErrorStatus)
{
    // A file-size limit of 64 KiB with SIGXFSZ ignored: a write beyond it fails with EFBIG,
    // as on a full disk.
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    {
        Download d("sub/full.mp4");
        // With 3 bytes of header and 8192 per packet, seven packets take 57347 bytes and the
        // eighth would reach 65539, beyond the limit of 65536. The 20 frames on offer are more
        // than enough.
        d.factory.record.packet_bytes = 8192;
        ASSERT_EQ(d.start("2024-05-01 11:00:00"), 0);
        struct rlimit limit = old_limit;
        // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards without privileges.
        limit.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        d.push(kFrameKey, StartMs());
        for (int i = 1; i < 20 && d.owner.finished.load() == 0; ++i)
            d.push(kFrameOther, StartMs() + 40 * i);
        // An EXPECT and not an ASSERT: a failure must not leave the function before the next line
        // restores the file-size limit for the tests that follow.
        EXPECT_TRUE(d.wait_finished());
        setrlimit(RLIMIT_FSIZE, &old_limit);
        EXPECT_EQ(d.owner.status.load(), kDownloadWriteFailed);
        EXPECT_LT(d.owner.progress.load(), 100);
        struct stat st;
        ASSERT_EQ(::stat(d.path.c_str(), &st), 0);
        EXPECT_LE(st.st_size, 64 * 1024);
    }
    std::signal(SIGXFSZ, old_handler);
}

TEST(DownloadPlayer, APackagerFailureEndsTheDownloadWithAnErrorStatus)
{
    Download d("sub/p.mp4");
    // Set before the start, so that the packager fails while the five frames go in. The range ends
    // an hour later and cannot be what finishes the download.
    d.factory.record.fail_input_at = 3;
    ASSERT_EQ(d.start("2024-05-01 11:00:00"), 0);
    for (int i = 0; i < 5; ++i)
        d.push(i == 0 ? kFrameKey : kFrameOther, StartMs() + 40 * i);
    ASSERT_TRUE(d.wait_finished());
    EXPECT_EQ(d.owner.status.load(), kDownloadPackagerFailed);
    EXPECT_LT(d.owner.progress.load(), 100);
}

// The registry's side: a finished download answers its last status once, then goes; a
// download nobody asks about is forgotten a minute after it ended.
namespace {

std::atomic<int> g_download_stops{0};

// Answers 0/42 until it finishes; it then keeps what it finished with and tells its owner, as
// the download player does.
class FinishingPlayer : public IDownloadPlayer
{
public:
    explicit FinishingPlayer(PlayerOwner* owner) : owner_(owner) {}
    void stop() override { ++g_download_stops; }
    int download_start(StreamOpenParam, RecordQueryParam, std::string, std::string* sessid, int*) override
    {
        // The session id comes in from the caller. It is kept because finish() has to name the
        // session when it reports to the owner.
        sessid_ = *sessid;
        return 0;
    }
    int download_status(std::string, int* status, int* progress) override
    {
        *status = status_;
        *progress = progress_;
        return 0;
    }
    // The result is stored before the owner is told, so a status request during or after the
    // report already gets the final values.
    int finish(int status, int progress)
    {
        status_ = status;
        progress_ = progress;
        return owner_->download_finished(sessid_, status, progress);
    }

private:
    PlayerOwner* owner_;
    std::string sessid_;
    std::atomic<int> status_{0};
    std::atomic<int> progress_{42};
};

}  // namespace

// The clock is the variable now, so the minute passes without waiting. Both downloads finish at
// 1000000; a is asked about 30 seconds later, b never, and the second pass comes 61 seconds after
// the end.
TEST(PlayerRegistry, AFinishedDownloadKeepsItsResultUntilThePageAsksOrAMinutePasses)
{
    uint64_t now = 1000000;
    g_download_stops = 0;
    std::vector<FinishingPlayer*> made;  // each kept alive by one extra reference of the test
    PlayerSessions::Makers makers;
    makers.download = [&](PlayerOwner* owner) {
        auto* p = new FinishingPlayer(owner);
        // The sessions may drop a finished player at any time, while the test still calls finish()
        // through its pointer. This reference keeps the object alive until the release at the end.
        p->add_ref();
        made.push_back(p);
        return p;
    };
    PlayerSessions sessions(makers, [&] { return now; });
    std::string a, b;
    int error = 0;
    ASSERT_EQ(sessions.download.download_start(StreamOpenParam(), RecordQueryParam(), "a.mp4", &a, &error), 0);
    ASSERT_EQ(sessions.download.download_start(StreamOpenParam(), RecordQueryParam(), "b.mp4", &b, &error), 0);
    ASSERT_EQ(made.size(), 2u);
    int status = 7, progress = 0;
    ASSERT_EQ(sessions.download.download_status(a, &status, &progress), 0);
    EXPECT_EQ(progress, 42);

    EXPECT_EQ(made[0]->finish(0, 100), 0);
    EXPECT_EQ(made[1]->finish(kDownloadWriteFailed, 60), 0);
    now += 30000;
    // A pass after 30 seconds must leave both results in place, which the successful status
    // request for a then shows.
    sessions.housekeeping.pass(now);
    ASSERT_EQ(sessions.download.download_status(a, &status, &progress), 0);
    // One number checks both values: status 0 and progress 100 give 0 * 1000 + 100.
    EXPECT_EQ(status * 1000 + progress, 100);
    EXPECT_EQ(sessions.download.download_status(a, &status, &progress), -1) << "answered once, then gone";
    now += 31000;
    sessions.housekeeping.pass(now);
    EXPECT_FALSE(sessions.map.entry(b, nullptr)) << "forgotten a minute after it ended";
    EXPECT_EQ(g_download_stops.load(), 0) << "a finished download is not stopped";
    // A report for a session that is not in the registry is refused and creates no entry to be
    // answered later.
    EXPECT_EQ(sessions.download_finished("unknown", 0, 100), -1);
    for (FinishingPlayer* p : made)
        p->release();
}
