// The live player against pipeline doubles: routing, queue and drop rule, codec choice,
// picture ring, scaling requests, snapshots and the end of the session.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "PipelineDoubles.h"
#include "Utils/Configure.h"
#include "Utils/StreamRecords.h"
#include "av_player/AVPlayerLive.h"

namespace {

// Records the stops a player makes on its registry.
class Owner : public PlayerOwner
{
public:
    std::atomic<int> real_stops{0};
    std::string last;
    int real_stop(std::string sessid) override
    {
        // Written before the counter goes up: a test that has seen real_stops change can then read
        // this plain string without a lock.
        last = sessid;
        real_stops++;
        return 0;
    }
    // The other two stops answer -1 and leave no trace, so only real_stop can satisfy a test here.
    int record_stop(std::string) override { return -1; }
    int download_stop(std::string) override { return -1; }
};

FrameInfo Info(int frame_type)
{
    FrameInfo info{};
    info.frame_type = static_cast<int16_t>(frame_type);
    info.frame_rate = 25;
    return info;
}

// The payload and its info live only for the length of the callback. With len 0 the vector is
// empty, so the data pointer may be null.
void Push(AVPlayerLive* player, int frame_type, char first_byte = 1, int len = 16)
{
    std::vector<char> bytes(static_cast<size_t>(len), first_byte);
    FrameInfo info = Info(frame_type);
    player->realdata_callback(kSinkKindStream, bytes.data(), len, &info);
}

void Picture(AVPlayerLive* player, int w, int h, uint8_t value)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 3 / 2, value);
    // Planar 4:2:0 in one block: for 64x32 the luma takes 2048 bytes and the two chroma planes
    // start at 2048 and 2560, ending at 3072. Each byte has the same value, so one output byte is
    // enough to tell which picture was served.
    PicturePlanes planes{bytes.data(), bytes.data() + w * h, bytes.data() + w * h + w * h / 4, nullptr};
    PictureInfo info{w, h, 1, 0, 25, 0};
    player->picture_sink()->decframe_callback(&planes, &info);
}

// A player that is not running: the test drives its sink directly.
struct Idle
{
    doubles::Factory factory;
    Owner owner;
    // Held by a raw pointer and given up through release(), not delete. The destructor body runs
    // before the members go, so factory and owner are still there during the release.
    AVPlayerLive* player = new AVPlayerLive(&factory, &owner);
    ~Idle() { player->release(); }
};

// A running player with short rules; released (and joined through its stops) at the end.
struct Running
{
    doubles::Factory factory;
    Owner owner;
    // Handed to the watched player and awaited in the destructor, which keeps factory, owner and
    // this flag alive until the player's thread has let go of them.
    std::atomic<bool> gone{false};
    AVPlayerLive* player;

    explicit Running(int no_picture_ms = 8000, bool no_stream_player = false, int play_result = 0)
    {
        // The record is set up before real_play, as the player's thread may consult it as soon as
        // the session starts.
        factory.no_stream_player = no_stream_player;
        factory.record.play_result = play_result;
        AVPlayerLive::Timings t;
        t.no_picture_ms = no_picture_ms;
        t.end_wait_ms = 10;
        player = new doubles::Watched<AVPlayerLive>(&gone, &factory, &owner, t);
        StreamOpenParam request;
        request.protocol = PROTOCOL_RTSP;
        request.url = "rtsp://127.0.0.1:8554/clip";
        // Passed by pointer; the tests that look at the owner expect this same id back when the
        // session stops.
        std::string sessid = "session-1";
        EXPECT_EQ(player->real_play(request, &sessid), 0);
    }
    // The thread has stopped its session and released its stream.
    bool wait_ended(int ms = 10000)
    {
        // Without a stream player there is no stream to release, so in that case the stop alone
        // counts as the end.
        return factory.record.wait(
            [this] { return owner.real_stops.load() > 0 && (factory.record.stream_released || factory.no_stream_player); },
            ms);
    }
    ~Running()
    {
        // Also runs for sessions that have already ended, where wait_ended() finds its condition
        // met and returns at once. The order matters: stop, wait for the thread to finish, then
        // drop this side's reference.
        player->real_stop("");
        wait_ended();
        player->release();
        // The thread's reference goes in close(), just after the stream is released.
        factory.record.wait([this] { return gone.load(); });
    }
};

}  // namespace

TEST(LivePlayer, RoutesEveryStreamThroughTheChildProcess)
{
    Running run;
    auto& r = run.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.plays == 1; }));
    // The player's thread writes the record, so its fields are read under the record's mutex once
    // the wait has succeeded.
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.strategy, STREAM_STRATEGY_ALL);
    EXPECT_EQ(r.request.url, "rtsp://127.0.0.1:8554/clip");
    // The cast gives the address of the sink base inside the player, which need not equal the
    // address of the player itself.
    EXPECT_EQ(r.sink, static_cast<ICodecSink*>(run.player));
}

TEST(LivePlayer, CodecFromTheFirstPacket)
{
    // A header counts only in a packet of frame type 0 with at least 256 bytes: 255 bytes, or type
    // 1 with the same header, give the default 28. Header values 27 and 12 are not taken over
    // either and also end at 28, while 173, 174 and 13 pass through.
    struct Case
    {
        int frame_type;
        int len;
        int header_codec;  // -1: no header
        int expected;
    } cases[] = {
        {0, 256, 173, 173},
        {0, 256, 174, 174},
        {0, 256, 27, 28},
        {0, 255, 173, 28},
        {1, 256, 173, 28},
        {2, 100, -1, 28},
        // MPEG-4 Part 2 as the sources write it (13); FFmpeg 5.1's own number for it is not it.
        {0, 256, 13, 13},
        {0, 256, 12, 28},
    };
    for (const Case& c : cases)
    {
        QueuedPacket p;
        p.info = Info(c.frame_type);
        p.data.assign(static_cast<size_t>(c.len), 0);
        if (c.header_codec >= 0)
        {
            StreamHeader1 h = StreamHeader1::Make(c.header_codec, 1920, 1080);
            // The copy is bounded by the packet, since the 255-byte case must not be written past
            // its end.
            std::memcpy(p.data.data(), h.data(), std::min<size_t>(p.data.size(), StreamHeader1::kSize));
        }
        EXPECT_EQ(AVPlayerLive::ChooseCodec(p), c.expected) << "type " << c.frame_type << " len " << c.len;
    }
}

TEST(LivePlayer, TheDecoderIsOpenedOnceWithTheHeaderCodec)
{
    Running run;
    auto& r = run.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.plays == 1; }));
    StreamHeader1 h = StreamHeader1::Make(kWireCodecHevc, 64, 32);
    FrameInfo info = Info(0);
    run.player->realdata_callback(kSinkKindStream, h.data(), StreamHeader1::kSize, &info);
    Push(run.player, 1);
    // A second header does not re-open the decoder with another codec.
    StreamHeader1 h264 = StreamHeader1::Make(kWireCodecH264, 64, 32);
    run.player->realdata_callback(kSinkKindStream, h264.data(), StreamHeader1::kSize, &info);
    Push(run.player, 2);
    // Both headers go to the decoder like any other packet, hence four inputs of types 0, 1, 0, 2.
    // The codec stays the one chosen from the first packet although the second header names
    // another.
    ASSERT_TRUE(r.wait([&] { return r.inputs == 4; }));
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.codec, kWireCodecHevc);
    EXPECT_EQ(r.input_types, (std::vector<int>{0, 1, 0, 2}));
}

TEST(LivePlayer, AudioAndKeepAlivePacketsAreNotDecoded)
{
    Running run;
    auto& r = run.factory.record;
    Push(run.player, 1);
    Push(run.player, kFrameAudio);
    Push(run.player, kFrameNoData, 0, 0);
    Push(run.player, 2);
    // The queue is taken in order: with the last packet decoded and none waiting, nothing is to come.
    ASSERT_TRUE(r.wait([&] { return r.inputs == 2 && run.player->queued_packets() == 0; }));
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.input_types, (std::vector<int>{1, 2}));
}

TEST(LivePlayer, QueueOverflowDropsUpToTheNextKeyFrame)
{
    Running run;
    auto& r = run.factory.record;
    {
        // Set before the first push; otherwise the thread could pass through the decoder and go on
        // emptying the queue while the test fills it.
        std::lock_guard<std::mutex> lock(r.m);
        r.hold_decoder = true;
    }
    Push(run.player, 1);  // taken by the thread, which then waits in the decoder
    // Push queues in the calling thread, so an empty queue here means the player's thread has
    // taken the first packet and the 51 that follow all stay waiting.
    ASSERT_TRUE(r.wait([&] { return run.player->queued_packets() == 0; }));
    for (int i = 0; i < 51; ++i)
        Push(run.player, 2);
    EXPECT_EQ(run.player->queued_packets(), 51u);
    for (int i = 0; i < 5; ++i)
        Push(run.player, i == 2 ? 1 : 2);  // a full queue refuses key frames too
    // Still 51: neither the key frame at i == 2 nor the packets after it got in, and none of those
    // waiting was thrown out to make room.
    EXPECT_EQ(run.player->queued_packets(), 51u);
    {
        std::lock_guard<std::mutex> lock(r.m);
        r.hold_decoder = false;
        r.notify();
    }
    // One packet held in the decoder plus the 51 queued make 52, so the five refused ones never
    // reach it.
    ASSERT_TRUE(r.wait([&] { return r.inputs == 52; }));
    ASSERT_TRUE(r.wait([&] { return run.player->queued_packets() == 0; }));
    // Dropping goes on until a key frame arrives.
    Push(run.player, 2);
    Push(run.player, 2);
    // An empty queue alone could also mean that the thread was quick to take both packets; the
    // total of 54 below, 52 plus the key frame and its follower, settles it.
    EXPECT_EQ(run.player->queued_packets(), 0u);
    Push(run.player, 1);
    Push(run.player, 2);
    // Had the two been queued, 54 would come with packets still waiting.
    ASSERT_TRUE(r.wait([&] { return r.inputs == 54 && run.player->queued_packets() == 0; }));
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.inputs, 54);
}

TEST(LivePlayer, PtzGoesOutWithTheNextPacketOnly)
{
    Running run;
    auto& r = run.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.plays == 1; }));
    // The command is kept until a packet comes by. The record holds the four numbers after the
    // first argument; the trailing pair is not checked.
    run.player->real_ptz_control("", 21, 0, 3, 5, {9, 9});
    // Nothing counts the thread's passes without a packet; this gives it about twenty.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard<std::mutex> lock(r.m);
        EXPECT_TRUE(r.ptz.empty());
    }
    Push(run.player, 1);
    ASSERT_TRUE(r.wait([&] { return r.ptz.size() == 1; }));
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.ptz[0], (std::vector<int>{21, 0, 3, 5}));
}

TEST(LivePlayer, RingServesEachPictureOnceAndSkipsWhatIsGone)
{
    Idle idle;
    AVPlayerLive* p = idle.player;
    const int w = 64, h = 32, bytes = w * h * 3 / 2;
    std::vector<char> out(bytes);
    // In and out: the caller passes the number of the last picture it got, 0 for none, and
    // receives the number of the one served. A return of 1 means a picture was delivered, 0 that
    // there is nothing newer.
    int seq = 0;
    EXPECT_EQ(p->get_frame(w, h, out.data(), &seq, 0), 0);  // nothing decoded yet

    Picture(p, w, h, 10);
    EXPECT_EQ(p->get_frame(w, h, out.data(), &seq, 0), 1);
    EXPECT_EQ(seq, 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[bytes - 1], 10);
    EXPECT_EQ(p->get_frame(w, h, out.data(), &seq, 0), 0);

    // Nine pictures have now been delivered and picture n carries the value 9 + n. The ring keeps
    // five, numbers 5 to 9, so a reader still at 1 has lost 2, 3 and 4.
    for (int i = 0; i < 8; ++i)  // pictures 2..9 (values 11..18)
        Picture(p, w, h, static_cast<uint8_t>(11 + i));
    EXPECT_EQ(p->get_frame(w, h, out.data(), &seq, 0), 1);
    EXPECT_EQ(seq, 5);  // jumped to the oldest of the last five (picture 5, value 14)
    EXPECT_EQ(out[0], 14);
    for (int expected = 15; expected <= 18; ++expected)
    {
        ASSERT_EQ(p->get_frame(w, h, out.data(), &seq, 0), 1);
        EXPECT_EQ(out[0], expected);
    }
    // With nothing newer the call returns 0 and leaves the caller's number at 9.
    EXPECT_EQ(p->get_frame(w, h, out.data(), &seq, 0), 0);
    EXPECT_EQ(seq, 9);
}

TEST(LivePlayer, PicturesOfAnEarlierSizeAreNotServedAfterAChange)
{
    Idle idle;
    AVPlayerLive* p = idle.player;
    Picture(p, 64, 32, 1);
    Picture(p, 64, 32, 2);
    Picture(p, 32, 16, 3);
    std::vector<char> out(32 * 16 * 3 / 2);
    int seq = 0;
    // A reader starting from 0 would get picture 1 if the ring still offered it. The change of
    // size takes 1 and 2 out of reach, yet the numbering runs on, so the first one served is 3.
    ASSERT_EQ(p->get_frame(32, 16, out.data(), &seq, 0), 1);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(seq, 3);
}

TEST(LivePlayer, OtherSizesAndBgraGoThroughTheScaler)
{
    struct Case
    {
        // The first case has the picture's own size and needs the scaler only for its format; the
        // second changes only the size; the third changes both. Frame types 1 and 7 ask the scaler
        // for the same destination code, 8.
        int width, height, frame_type, dst_code;
    } cases[] = {{64, 32, 1, 8}, {32, 16, 0, 1}, {128, 64, 7, 8}};
    for (const Case& c : cases)
    {
        Idle idle;
        Picture(idle.player, 64, 32, 5);
        // Four bytes a pixel is the larger of the two output layouts, so the buffer fits each
        // case.
        std::vector<char> out(static_cast<size_t>(c.width) * c.height * 4, 0);
        int seq = 0;
        ASSERT_EQ(idle.player->get_frame(c.width, c.height, out.data(), &seq, c.frame_type), 1);
        // The picture holds 5 throughout, so 0xAB can only have come from the scaler double and
        // not from a direct copy.
        EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xAB);
        std::lock_guard<std::mutex> lock(idle.factory.record.m);
        ASSERT_EQ(idle.factory.record.formats.size(), 1u);
        EXPECT_EQ(idle.factory.record.formats[0], (std::vector<int>{1, 64, 32, c.dst_code, c.width, c.height, 0}));
    }
}

// Pages of one session at sizes of their own share the session's scaler, one conversion at a
// time, while they read its pictures outside the ring's lock.
TEST(LivePlayer, PagesAtOtherSizesShareTheScalerOneAtATime)
{
    Idle idle;
    Picture(idle.player, 64, 32, 5);
    auto page = [&](int width, int height, int frame_type) {
        std::vector<char> out(static_cast<size_t>(width) * height * 4, 0);
        for (int i = 0; i < 100; ++i)
        {
            // Starting again from 0 on each pass makes the same picture new to the reader, so all
            // 100 calls convert. Three pages make the 300 conversions counted at the end.
            int seq = 0;
            EXPECT_EQ(idle.player->get_frame(width, height, out.data(), &seq, frame_type), 1);
        }
    };
    std::thread a(page, 32, 16, 0), b(page, 16, 8, 0), c(page, 64, 32, 1);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(idle.factory.record.scaler_overlaps.load(), 0);
    std::lock_guard<std::mutex> lock(idle.factory.record.m);
    EXPECT_EQ(idle.factory.record.formats.size(), 300u);
}

TEST(LivePlayer, ZeroSizedRequestsAdvanceWithoutCopying)
{
    Idle idle;
    Picture(idle.player, 64, 32, 5);
    // A single byte is enough of a buffer because a request with a zero side must write nothing,
    // even though it returns 1 and moves the number on.
    char sentinel = 0x11;
    int seq = 0;
    EXPECT_EQ(idle.player->get_frame(0, 8, &sentinel, &seq, 0), 1);
    EXPECT_EQ(seq, 1);
    EXPECT_EQ(sentinel, 0x11);
}

TEST(LivePlayer, SnapshotIsAJpegOfThePictureSize)
{
    Idle idle;
    std::vector<unsigned char> jpeg;
    // Before the first picture there is nothing to encode, and the call fails.
    EXPECT_EQ(idle.player->real_snap("", "", &jpeg), -1);
    Picture(idle.player, 64, 32, 120);
    ASSERT_EQ(idle.player->real_snap("", "", &jpeg), 0);
    ASSERT_GT(jpeg.size(), 4u);
    // FF D8 is the marker that starts each JPEG; decoding below then confirms the dimensions.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    cv::Mat image = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    EXPECT_EQ(image.cols, 64);
    EXPECT_EQ(image.rows, 32);
}

TEST(LivePlayer, SnapshotOfAPictureOpenCvRefusesIsAFailureNotACrash)
{
    Idle idle;
    // I420 halves both sides for its chroma planes, which 33 and 17 do not allow. The failure must
    // come back as -1 with an empty result, not as an exception leaving the call.
    Picture(idle.player, 33, 17, 120);  // odd sizes: no I420 picture for OpenCV
    std::vector<unsigned char> jpeg;
    EXPECT_EQ(idle.player->real_snap("", "", &jpeg), -1);
    EXPECT_TRUE(jpeg.empty());
}

TEST(LivePlayer, SnapshotFileIsWrittenOnlyForAPlainJpegPath)
{
    // A writable array, because mkdtemp puts the final name in place of the X characters.
    char folder_template[] = "/tmp/snapXXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string dir = folder_template;
    const std::string target = dir + "/target.txt";
    { std::FILE* f = std::fopen(target.c_str(), "w"); std::fputs("keep", f); std::fclose(f); }
    // The link has a proper name and sits inside the root, but writing through it would overwrite
    // target.txt; the "keep" check at the end would show that.
    ASSERT_EQ(symlink(target.c_str(), (dir + "/link.jpg").c_str()), 0);
    // A plain open for writing on a pipe without a reader blocks, so a player that did not refuse
    // it could hang here.
    ASSERT_EQ(mkfifo((dir + "/pipe.jpg").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/folder.jpg").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/tmp", (dir + "/linkdir").c_str()), 0);
    // Snapshots go below the snapshot root only.
    Configure::instance()->set_string("FILES", "snapshot_root", dir.c_str());

    Idle idle;
    Picture(idle.player, 64, 32, 120);
    struct Case
    {
        // The last row, dir + "x.jpg", lies beside the root and merely shares its leading
        // characters, so comparing string prefixes would wrongly accept it. The linkdir row starts
        // below the root but leads out of it through a linked folder.
        std::string path;
        bool written;
    } cases[] = {
        {dir + "/a.jpg", true},         {dir + "/b.JPEG", true},      {dir + "/c.png", false},
        {dir + "/../escape.jpg", false}, {dir + "/link.jpg", false},  {dir + "/pipe.jpg", false},
        {dir + "/folder.jpg", false},    {dir + "/missing/d.jpg", false},
        {"sub/e.jpg", true},             {dir + "/linkdir/f.jpg", false}, {dir + "x.jpg", false},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> jpeg;
        // A refused path is not an error to the caller: the result is 0 and the picture is
        // returned in each case, only the file is left out.
        EXPECT_EQ(idle.player->real_snap("", c.path, &jpeg), 0) << c.path;
        EXPECT_FALSE(jpeg.empty()) << "the reply keeps its picture: " << c.path;
        struct stat st;
        // A relative path is taken from the snapshot root, so sub/e.jpg is looked for in the sub
        // folder made above.
        const std::string lands = c.path[0] == '/' ? c.path : dir + "/" + c.path;
        // lstat does not follow a final link, so link.jpg is not mistaken for a written file.
        // Comparing sizes ties the file to this very snapshot.
        bool regular = ::lstat(lands.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        EXPECT_EQ(regular && st.st_size == static_cast<off_t>(jpeg.size()), c.written) << c.path;
    }
    std::FILE* f = std::fopen(target.c_str(), "r");
    char text[8] = {0};
    ASSERT_NE(std::fgets(text, sizeof(text), f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(text, "keep");  // the link's target is untouched
    // rm removes the linkdir link itself and does not descend into /tmp behind it.
    std::string cleanup = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

TEST(LivePlayer, NoPictureEndsTheSessionThroughItsRegistry)
{
    // Nothing is pushed, so no picture ever comes and the 300 ms limit is what ends the session.
    Running run(300);
    ASSERT_TRUE(run.wait_ended());
    EXPECT_EQ(run.owner.real_stops.load(), 1);
    EXPECT_EQ(run.owner.last, "session-1");
}

TEST(LivePlayer, PicturesKeepTheSessionAliveUntilTheyStop)
{
    Running run(400);
    auto& r = run.factory.record;
    // Twelve packets 100 ms apart last about 1.2 seconds, three times the limit. The session
    // survives only if each picture starts the time anew; a limit counted from the start would
    // have ended it.
    for (int i = 0; i < 12; ++i)
    {
        Push(run.player, i == 0 ? 1 : 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the source's picture interval
    }
    EXPECT_EQ(run.owner.real_stops.load(), 0);
    // Allows two of the twelve pictures to be still on their way.
    EXPECT_GE(run.player->frame_count(), 10);
    ASSERT_TRUE(run.wait_ended());
    EXPECT_EQ(run.owner.real_stops.load(), 1);
    (void)r;
}

// A stream its source refused (a codec nothing decodes, say) never delivers: the session
// ends at once instead of after the time without pictures.
TEST(LivePlayer, ARefusedStreamEndsTheSessionAtOnce)
{
    // Taken before the player exists, so the measured time includes opening the session. The limit
    // without pictures is 8000 ms, so an end within 4000 cannot be due to it.
    const auto started = std::chrono::steady_clock::now();
    Running run(8000, false, -1);
    ASSERT_TRUE(run.wait_ended(4000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
    EXPECT_EQ(run.owner.real_stops.load(), 1);
    EXPECT_EQ(run.owner.last, "session-1");
}

TEST(LivePlayer, WithoutAStreamPlayerTheSessionEnds)
{
    Running run(200, true);
    // Waits on the stop alone, there being no stream whose release could be awaited.
    EXPECT_TRUE(run.factory.record.wait([&] { return run.owner.real_stops.load() == 1; }));
}

TEST(LivePlayer, StopEndsTheThreadAndReleasesTheStream)
{
    Running run;
    auto& r = run.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.plays == 1; }));
    // Stopped from outside, the session still reports to its owner, and exactly once. Waiting for
    // the play first makes sure that the stop meets a stream already started.
    run.player->real_stop("");
    EXPECT_TRUE(run.wait_ended());
    EXPECT_EQ(run.owner.real_stops.load(), 1);
}
