// The live FLV stream in-process: the picture size of encoders' parameter sets, the opening
// of the container from a stream's first packets, the publisher against pipeline doubles
// (queue bound, stop, late deliveries) and the `live` session on a socket pair.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AnnexBReader.h"
#include "MediaClips.h"
#include "PipelineDoubles.h"
#include "SocketTestSupport.h"
#include "StreamedReply.h"
#include "TestSupport.h"
#include "Utils/AnnexB.h"
#include "Utils/Configure.h"
#include "Utils/SpsPictureSize.h"
#include "Utils/StreamRecords.h"
#include "session/LiveFlvOpening.h"
#include "session/Session_VideoStreamHttpFLV.h"
#include "session/VideoStreamPublisher.h"

namespace {

// Threads of this process.
int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task"))
    {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The first SPS of an Annex-B stream, start code included.
std::vector<uint8_t> FirstSps(int wire, const std::vector<uint8_t>& stream)
{
    for (const NalUnit& nal : SplitAnnexB(wire, stream.data(), stream.size()))
        if (IsSequenceParameterSetNal(wire, nal.type))
            return std::vector<uint8_t>(nal.begin, nal.begin + nal.size);
    return {};
}

// A short clip of testsrc2 made with `encoder` options; empty when ffmpeg fails.
std::vector<uint8_t> Encode(const TempDir& dir, const std::string& size, const std::string& options)
{
    const std::string path = dir.file("clip.es");
    std::vector<uint8_t> data;
    if (!RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v 3 " +
                    options + " " + ShellQuote(path)) ||
        !ReadWholeFile(path, &data))
        data.clear();
    return data;
}

}  // namespace

// The size of every kind of SPS that encoders write: cropping, scaling lists, field coding,
// other chroma formats, and H.265's conformance window.
TEST(SpsPictureSize, ReadsTheSizeEncodersWrite)
{
    TempDir dir("sps");
    const struct
    {
        const char* what;
        int wire;
        const char* size;
        const char* options;
        int width, height;
    } cases[] = {
        {"baseline", kWireCodecH264, "640x360", "-c:v libx264 -profile:v baseline -f h264", 640, 360},
        {"high, 1080 cropped from 1088", kWireCodecH264, "1920x1080", "-c:v libx264 -f h264", 1920, 1080},
        {"scaling lists", kWireCodecH264, "352x288", "-c:v libx264 -x264-params cqm=jvt -f h264", 352, 288},
        {"4:2:2", kWireCodecH264, "1280x720", "-c:v libx264 -pix_fmt yuv422p -f h264", 1280, 720},
        {"4:4:4 odd size", kWireCodecH264, "202x122", "-c:v libx264 -pix_fmt yuv444p -f h264", 202, 122},
        {"field coding", kWireCodecH264, "720x576", "-c:v libx264 -flags +ildct+ilme -x264-params interlaced=1 -f h264",
         720, 576},
        {"monochrome", kWireCodecH264, "320x240", "-c:v libx264 -pix_fmt gray -f h264", 320, 240},
        {"H.265", kWireCodecHevc, "640x360", "-c:v libx265 -x265-params log-level=error -f hevc", 640, 360},
        {"H.265 cropped", kWireCodecHevc, "1366x766", "-c:v libx265 -x265-params log-level=error -f hevc", 1366, 766},
        {"H.265 4:2:2", kWireCodecHevc, "400x300",
         "-c:v libx265 -pix_fmt yuv422p -x265-params log-level=error -f hevc", 400, 300},
        {"H.265 temporal layers", kWireCodecHevc, "320x240",
         "-c:v libx265 -x265-params log-level=error:temporal-layers=1:bframes=3 -f hevc", 320, 240},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> stream = Encode(dir, c.size, c.options);
        ASSERT_FALSE(stream.empty());
        const std::vector<uint8_t> sps = FirstSps(c.wire, stream);
        ASSERT_FALSE(sps.empty());
        SpsPictureSize size;
        ASSERT_TRUE(ReadSpsPictureSize(c.wire, sps.data(), sps.size(), &size));
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        // Without its start code, and under the codec's other number.
        SpsPictureSize bare;
        EXPECT_TRUE(ReadSpsPictureSize(c.wire == kWireCodecHevc ? kWireCodecHevcOld : kWireCodecH264Old,
                                       sps.data() + 4, sps.size() - 4, &bare));
        EXPECT_EQ(bare.width, c.width);

        // Cut short, it is refused (no guess from a partial set).
        SpsPictureSize cut{7, 7};
        EXPECT_FALSE(ReadSpsPictureSize(c.wire, sps.data(), 9, &cut));
        EXPECT_EQ(cut.width, 7);
        // Under the other codec the NAL unit is no SPS.
        EXPECT_FALSE(ReadSpsPictureSize(c.wire == kWireCodecHevc ? kWireCodecH264 : kWireCodecHevc, sps.data(),
                                        sps.size(), &cut));
    }
    const uint8_t pps[] = {0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
    const uint8_t huge[] = {0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x01};  // 32+ leading zeros
    SpsPictureSize size;
    EXPECT_FALSE(ReadSpsPictureSize(kWireCodecH264, pps, sizeof(pps), &size));
    EXPECT_FALSE(ReadSpsPictureSize(kWireCodecH264, huge, sizeof(huge), &size));
    EXPECT_FALSE(ReadSpsPictureSize(kWireCodecH264, nullptr, 0, &size));
    EXPECT_FALSE(ReadSpsPictureSize(kWireCodecH264, pps, 4, &size));
}

namespace {

// One clip, split into the access units a source delivers.
struct Clip
{
    int wire;
    std::vector<AccessUnit> units;

    Clip(int wire_codec, const std::string& size, double seconds) : wire(wire_codec)
    {
        TempDir dir("flvclip");
        const std::string path = dir.file("clip.es");
        const bool hevc = wire == kWireCodecHevc;
        std::vector<uint8_t> data;
        if (MakeStreamFile(path, hevc ? "h265" : "h264", size, seconds) && ReadWholeFile(path, &data))
            units = SplitAccessUnits(data, hevc ? ElementaryCodec::kHevc : ElementaryCodec::kH264);
    }
};

FrameInfo Info(int frame_type, int64_t ts)
{
    FrameInfo info{};
    info.frame_type = static_cast<int16_t>(frame_type);
    info.frame_rate = 25;
    info.timestamp = ts;
    return info;
}

LiveFlvOpening::Step Take(LiveFlvOpening& o, const std::vector<uint8_t>& bytes, int frame_type,
                          std::vector<uint8_t>* packed = nullptr)
{
    const uint8_t* out = nullptr;
    size_t size = 0;
    LiveFlvOpening::Step step = o.take(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                       Info(frame_type, 0), &out, &size);
    if (packed && step != LiveFlvOpening::kSkip)
        packed->assign(out, out + size);
    return step;
}

std::vector<uint8_t> HeaderBytes(int codec)
{
    StreamHeader1 h = StreamHeader1::Make(codec);
    return std::vector<uint8_t>(h.bytes, h.bytes + StreamHeader1::kSize);
}

}  // namespace

// The codec comes from the stream's header; frames before the first key frame are left out;
// the container opens with that key frame's parameter sets and size.
TEST(LiveFlvOpening, OpensAtTheFirstKeyFrameWithItsSetsAndSize)
{
    for (int wire : {int(kWireCodecH264), int(kWireCodecHevc)})
    {
        SCOPED_TRACE(wire);
        Clip clip(wire, "480x270", 1.2);
        ASSERT_GT(clip.units.size(), 26u);
        ASSERT_TRUE(clip.units[25].key);
        LiveFlvOpening o;
        EXPECT_EQ(Take(o, HeaderBytes(wire), 0), LiveFlvOpening::kSkip);
        for (size_t i = 5; i < 25; ++i)  // joined mid-picture-group: nothing decodable yet
            EXPECT_EQ(Take(o, clip.units[i].bytes, kFrameOther), LiveFlvOpening::kSkip);
        EXPECT_FALSE(o.opened());
        EXPECT_EQ(o.skipped(), 20);
        std::vector<uint8_t> packed;
        ASSERT_EQ(Take(o, clip.units[25].bytes, kFrameKey, &packed), LiveFlvOpening::kOpen);
        EXPECT_EQ(packed, clip.units[25].bytes);
        EXPECT_EQ(o.packager_codec(), wire == kWireCodecHevc ? 174 : 28);
        EXPECT_EQ(o.width(), 480);
        EXPECT_EQ(o.height(), 270);
        EXPECT_EQ(o.fps(), 25);
        // VPS (H.265), SPS and PPS, in Annex-B form.
        std::vector<int> types;
        for (const NalUnit& n : SplitAnnexB(wire, o.parameter_sets().data(), o.parameter_sets().size()))
            types.push_back(n.type);
        EXPECT_EQ(types, wire == kWireCodecHevc ? std::vector<int>({32, 33, 34}) : std::vector<int>({7, 8}));
        EXPECT_EQ(Take(o, clip.units[26].bytes, kFrameOther), LiveFlvOpening::kPack);
        // Audio, keep-alives and a later header are no frames.
        EXPECT_EQ(Take(o, clip.units[27].bytes, kFrameAudio), LiveFlvOpening::kSkip);
        EXPECT_EQ(Take(o, {1, 2, 3}, kFrameNoData), LiveFlvOpening::kSkip);
        EXPECT_EQ(Take(o, HeaderBytes(kWireCodecH264), kFrameKey), LiveFlvOpening::kSkip);
        EXPECT_EQ(o.packager_codec(), wire == kWireCodecHevc ? 174 : 28);
    }
}

// Header codec ids as every reader takes them; a stream without a header is H.264.
TEST(LiveFlvOpening, CodecOfTheHeaderOrH264)
{
    const struct
    {
        int header;  // 0: no header
        int packager;
    } cases[] = {{27, 28}, {28, 28}, {173, 174}, {174, 174}, {12, 28}, {-5, 28}, {0, 28}};
    Clip clip(kWireCodecH264, "160x96", 0.2);
    ASSERT_FALSE(clip.units.empty());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.header);
        LiveFlvOpening o;
        if (c.header != 0)
            Take(o, HeaderBytes(c.header), 0);
        Take(o, clip.units[0].bytes, kFrameKey);
        EXPECT_EQ(o.packager_codec(), c.packager);
    }
    // A short or forged header is data, not a header: the stream stays H.264.
    LiveFlvOpening o;
    std::vector<uint8_t> forged = HeaderBytes(173);
    forged.resize(200);
    EXPECT_EQ(Take(o, forged, kFrameKey), LiveFlvOpening::kSkip);
    EXPECT_EQ(o.packager_codec(), 28);
}

// MPEG-4 Part 2 (13, as the sources write it) has no FLV tag the page's players read: the
// stream is refused at its header, and stays refused.
TEST(LiveFlvOpening, AnMpeg4HeaderIsRefused)
{
    Clip clip(kWireCodecH264, "160x96", 0.2);
    ASSERT_FALSE(clip.units.empty());
    LiveFlvOpening o;
    EXPECT_EQ(Take(o, HeaderBytes(kWireCodecMpeg4Old), 0), LiveFlvOpening::kRefuse);
    EXPECT_EQ(Take(o, clip.units[0].bytes, kFrameKey), LiveFlvOpening::kRefuse);
    EXPECT_TRUE(o.refused());
    EXPECT_FALSE(o.opened());
}

// Parameter sets in a packet of their own (as RTMP sources send them) open the container at the
// next key frame, which then carries them in front.
TEST(LiveFlvOpening, SetsFromAPacketOfTheirOwn)
{
    Clip clip(kWireCodecH264, "160x96", 0.2);
    ASSERT_FALSE(clip.units.empty());
    const std::vector<uint8_t>& key = clip.units[0].bytes;
    std::vector<uint8_t> sets, picture;
    for (const NalUnit& n : SplitAnnexB(kWireCodecH264, key.data(), key.size()))
    {
        std::vector<uint8_t>& to = IsParameterSetNal(kWireCodecH264, n.type) ? sets : picture;
        to.insert(to.end(), n.begin, n.begin + n.size);
    }
    ASSERT_FALSE(sets.empty());
    LiveFlvOpening o;
    EXPECT_EQ(Take(o, picture, kFrameKey), LiveFlvOpening::kSkip);  // no sets known yet
    EXPECT_EQ(Take(o, sets, kFrameKey), LiveFlvOpening::kSkip);     // no picture in it
    std::vector<uint8_t> packed;
    ASSERT_EQ(Take(o, picture, kFrameKey, &packed), LiveFlvOpening::kOpen);
    EXPECT_EQ(packed.size(), sets.size() + picture.size() + 0);
    EXPECT_EQ(o.width(), 160);
    EXPECT_EQ(o.height(), 96);
}

namespace {

// A publisher on pipeline doubles; the test delivers through the sink the player was given.
struct Publishing
{
    doubles::Factory factory;
    std::unique_ptr<VideoStreamPublisher> publisher;

    explicit Publishing(PublisherLimits limits = PublisherLimits())
    {
        factory.tag_packager = true;
        StreamOpenParam request;
        request.protocol = PROTOCOL_RTSP;
        request.url = "rtsp://127.0.0.1:8554/live";
        publisher.reset(new VideoStreamPublisher(&factory, request, limits));
    }
    bool start()
    {
        if (publisher->open() != 0)
            return false;
        return factory.record.wait([this] { return factory.record.plays == 1 && factory.record.sink; });
    }
    int deliver(const std::vector<uint8_t>& bytes, int frame_type, int64_t ts)
    {
        std::lock_guard<std::mutex> delivering(factory.record.delivery);
        FrameInfo info = Info(frame_type, ts);
        return factory.record.sink->realdata_callback(kSinkKindStream, reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<int>(bytes.size()), &info);
    }
    std::vector<PublishedPacket> take_all()
    {
        std::vector<PublishedPacket> out;
        PublishedPacket p;
        while (publisher->get_frame(&p, 0) == 0)
            out.push_back(std::move(p));
        return out;
    }
};

int64_t TagStamp(const PublishedPacket& p)
{
    int64_t ts = 0;
    std::memcpy(&ts, p.bytes.data() + 2, 8);
    return ts;
}

// The packet's own stamp, read by value: FrameInfo is a packed wire record.
int64_t Stamp(const PublishedPacket& p)
{
    return p.info.timestamp;
}

}  // namespace

// The direct route, the header first, then one piece per frame stamped from the opening frame.
TEST(VideoStreamPublisher, PacksFromTheFirstKeyFrameStampedFromIt)
{
    Clip clip(kWireCodecHevc, "320x180", 1.0);
    ASSERT_GE(clip.units.size(), 25u);
    Publishing p;
    ASSERT_TRUE(p.start());
    EXPECT_EQ(p.factory.record.strategy, 0);
    EXPECT_EQ(p.factory.record.request.url, "rtsp://127.0.0.1:8554/live");
    p.deliver(HeaderBytes(kWireCodecHevc), 0, 5000);
    p.deliver(clip.units[1].bytes, kFrameOther, 5010);  // before any key frame
    for (int i = 0; i < 5; ++i)
        p.deliver(clip.units[i].bytes, i == 0 ? kFrameKey : kFrameOther, 10000 + 40 * i);

    std::vector<PublishedPacket> got = p.take_all();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_TRUE(got[0].header);
    EXPECT_EQ(std::string(got[0].bytes.begin(), got[0].bytes.end()), "FLVHDR");
    {
        std::lock_guard<std::mutex> lock(p.factory.record.m);
        EXPECT_EQ(p.factory.record.packager_codec, 174);
        EXPECT_EQ(p.factory.record.open_name, ".flv");
        EXPECT_EQ(p.factory.record.open_width, 320);
        EXPECT_EQ(p.factory.record.open_height, 180);
        EXPECT_EQ(p.factory.record.open_fps, 25);
        EXPECT_FALSE(p.factory.record.open_extradata.empty());
        EXPECT_EQ(p.factory.record.packed_types, std::vector<int>({1, 2, 2, 2, 2}));
    }
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FALSE(got[i + 1].header);
        EXPECT_EQ(got[i + 1].bytes[0], 'T');
        EXPECT_EQ(TagStamp(got[i + 1]), 1 + 40 * i);
        EXPECT_EQ(Stamp(got[i + 1]), 10000 + 40 * i);
    }
    EXPECT_EQ(p.publisher->dropped(), 0);
    EXPECT_FALSE(p.publisher->ended());
}

// A session that takes nothing: the queue stays within its bound (in packets or in bytes), the
// header stays, and what follows it starts at a key frame.
TEST(VideoStreamPublisher, AFullQueueDropsToTheNextKeyFrameAndKeepsTheHeader)
{
    Clip clip(kWireCodecH264, "320x180", 4.0);
    ASSERT_GE(clip.units.size(), 100u);
    // 100 frames in four picture groups; the bounds hold about 60 % of them, so the queue
    // overflows in the third group, drops to the fourth and ends holding it whole.
    size_t total = 0;
    for (size_t i = 0; i < 100; ++i)
        total += clip.units[i].bytes.size() + doubles::TagPackager::kTagHead;
    const struct
    {
        const char* what;
        size_t packets, bytes;
    } cases[] = {{"packets", 60, 1 << 30}, {"bytes", 1000, total * 6 / 10}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PublisherLimits limits;
        limits.max_queued_packets = c.packets;
        limits.max_queued_bytes = c.bytes;
        Publishing p(limits);
        ASSERT_TRUE(p.start());
        p.deliver(HeaderBytes(kWireCodecH264), 0, 0);
        size_t most_packets = 0, most_bytes = 0;
        for (size_t i = 0; i < 100; ++i)
        {
            p.deliver(clip.units[i].bytes, clip.units[i].key ? kFrameKey : kFrameOther, 40 * static_cast<int64_t>(i));
            most_packets = std::max(most_packets, p.publisher->queued_packets());
            most_bytes = std::max(most_bytes, p.publisher->queued_bytes());
        }
        EXPECT_LE(most_packets, c.packets);
        EXPECT_LE(most_bytes, c.bytes);
        EXPECT_GT(p.publisher->dropped(), 0);
        std::vector<PublishedPacket> got = p.take_all();
        ASSERT_EQ(got.size(), 26u);
        EXPECT_TRUE(got[0].header);
        EXPECT_EQ(got[1].info.frame_type, kFrameKey) << "the queue restarts at a key frame";
        // Everything after it follows without a gap (40 ms a frame) up to the last delivery.
        for (size_t i = 2; i < got.size(); ++i)
            EXPECT_EQ(Stamp(got[i]), Stamp(got[i - 1]) + 40);
        EXPECT_EQ(Stamp(got.back()), 40 * 99);
    }
}

namespace {

// Records what the publisher writes, and on which thread.
class RecordingWriter : public PacketWriter
{
public:
    bool has_room() override { return room; }
    bool write(const PublishedPacket& packet) override
    {
        threads.push_back(std::this_thread::get_id());
        stamps.push_back(packet.header ? -1 : packet.info.timestamp);
        return !refuse;
    }
    std::atomic<bool> room{true};
    bool refuse = false;
    std::vector<std::thread::id> threads;
    std::vector<int64_t> stamps;
};

}  // namespace

// With a writer, pieces go to it on the delivering thread while it has room; without room
// they wait in the queue and drain() moves them, in order; a refused write is reported.
TEST(VideoStreamPublisher, AWriterGetsThePiecesOnTheDeliveringThreadWhileItHasRoom)
{
    Clip clip(kWireCodecH264, "160x96", 1.0);
    ASSERT_GE(clip.units.size(), 25u);
    Publishing p;
    RecordingWriter writer;
    p.publisher->set_writer(&writer);
    ASSERT_TRUE(p.start());
    p.deliver(HeaderBytes(kWireCodecH264), 0, 0);
    for (int i = 0; i < 10; ++i)
        p.deliver(clip.units[i].bytes, i == 0 ? kFrameKey : kFrameOther, 40 * i);
    ASSERT_EQ(writer.stamps.size(), 11u);
    EXPECT_EQ(writer.stamps[0], -1) << "the header first";
    for (const std::thread::id& t : writer.threads)
        EXPECT_EQ(t, std::this_thread::get_id());
    EXPECT_EQ(p.publisher->queued_packets(), 0u);

    writer.room = false;
    for (int i = 10; i < 20; ++i)
        p.deliver(clip.units[i].bytes, kFrameOther, 40 * i);
    EXPECT_EQ(writer.stamps.size(), 11u);
    EXPECT_EQ(p.publisher->queued_packets(), 10u);
    writer.room = true;
    EXPECT_TRUE(p.publisher->drain());
    ASSERT_EQ(writer.stamps.size(), 21u);
    for (int i = 1; i < 21; ++i)
        EXPECT_EQ(writer.stamps[i], 40 * (i - 1));

    writer.refuse = true;
    p.deliver(clip.units[20].bytes, kFrameOther, 800);
    EXPECT_FALSE(p.publisher->drain());
    p.publisher->set_writer(nullptr);
    p.deliver(clip.units[21].bytes, kFrameOther, 840);
    EXPECT_EQ(writer.stamps.size(), 22u) << "nothing is written after the writer is taken away";
}

// stop ends the play, releases the player before the packager is closed and released, joins
// the publisher's thread, and no delivery reaches the packager once the stop began.
TEST(VideoStreamPublisher, StopJoinsTheThreadAndLateDeliveriesNeverReachThePackager)
{
    Clip clip(kWireCodecH264, "160x96", 1.0);
    ASSERT_GE(clip.units.size(), 25u);
    const int threads_before = ThreadCount();
    Publishing p;
    ASSERT_TRUE(p.start());
    EXPECT_EQ(ThreadCount(), threads_before + 1);
    p.deliver(HeaderBytes(kWireCodecH264), 0, 0);
    // A source thread that goes on delivering while the stop runs.
    std::atomic<bool> go{true};
    std::thread source([&] {
        for (size_t i = 0; go; i = (i + 1) % 25)
            p.deliver(clip.units[i].bytes, i == 0 ? kFrameKey : kFrameOther, 40 * static_cast<int64_t>(i));
    });
    ASSERT_TRUE(p.factory.record.wait([&] { return p.factory.record.packed_types.size() > 30; }));
    p.publisher->stop();
    {
        std::lock_guard<std::mutex> lock(p.factory.record.m);
        EXPECT_EQ(p.factory.record.realstops, 1);
        EXPECT_TRUE(p.factory.record.stream_released);
        EXPECT_EQ(p.factory.record.packager_closes, 1);
        EXPECT_TRUE(p.factory.record.packager_released);
    }
    // The double's sink pointer outlives the stop here; the deliveries go on meeting a closed publisher.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    go = false;
    source.join();
    EXPECT_EQ(p.factory.record.calls_after_close, 0);
    EXPECT_EQ(ThreadCount(), threads_before);
    p.publisher->stop();  // a second stop is harmless
    p.publisher.reset();
    EXPECT_EQ(ThreadCount(), threads_before);
}

// An opening call still running when the stop comes is waited for, not raced.
TEST(VideoStreamPublisher, StopWaitsForAnOpeningCallInProgress)
{
    Publishing p;
    p.factory.record.hold_play = true;
    ASSERT_EQ(p.publisher->open(), 0);
    ASSERT_TRUE(p.factory.record.wait([&] { return p.factory.record.plays == 1; }));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        p.publisher->stop();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped);
    EXPECT_EQ(p.factory.record.realstops, 0) << "no stop call during the opening call";
    {
        std::lock_guard<std::mutex> lock(p.factory.record.m);
        p.factory.record.hold_play = false;
        p.factory.record.notify();
    }
    stopper.join();
    EXPECT_EQ(p.factory.record.realstops, 1);
    EXPECT_TRUE(p.factory.record.stream_released);
}

// The stream ends at once when it cannot carry anything: no stream player, a failed play, a
// container that does not open, a codec FLV does not carry.
TEST(VideoStreamPublisher, StreamsThatCannotStartEnd)
{
    Clip clip(kWireCodecH264, "160x96", 0.2);
    ASSERT_FALSE(clip.units.empty());
    {
        Publishing p;
        p.factory.no_stream_player = true;
        ASSERT_EQ(p.publisher->open(), 0);
        PublishedPacket packet;
        EXPECT_EQ(p.publisher->get_frame(&packet, 5000), -1);
        EXPECT_TRUE(p.publisher->ended());
    }
    {
        Publishing p;
        p.factory.record.play_result = -1;
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.factory.record.wait([&] { return p.publisher->ended(); }));
    }
    {
        Publishing p;
        p.factory.record.open_result = -1;
        ASSERT_TRUE(p.start());
        p.deliver(HeaderBytes(kWireCodecH264), 0, 0);
        p.deliver(clip.units[0].bytes, kFrameKey, 0);
        EXPECT_TRUE(p.publisher->ended());
        p.deliver(clip.units[1].bytes, kFrameOther, 40);
        EXPECT_TRUE(p.take_all().empty());
        EXPECT_EQ(p.factory.record.packager_opens, 1);
    }
    {
        Publishing p;
        ASSERT_TRUE(p.start());
        p.deliver(HeaderBytes(kWireCodecMpeg4Old), 0, 0);
        EXPECT_TRUE(p.publisher->ended());
        p.deliver(clip.units[0].bytes, kFrameKey, 40);
        EXPECT_TRUE(p.take_all().empty());
        EXPECT_EQ(p.factory.record.packager_opens, 0);
    }
}

namespace {

// The command port's part: the handler streams on a carrier whose reply goes out on fds_[0].
class LiveSession : public SocketPairTest
{
protected:
    void run(LiveFlvTimings timings = LiveFlvTimings())
    {
        factory_.tag_packager = true;
        handler_ = std::thread([this, timings] {
            Session_VideoStreamHttpFLV session(&factory_, timings);
            ReplyCarrier carrier;
            StreamedReply streamed(fds_[0], carrier);
            StreamOpenParam request;
            request.protocol = PROTOCOL_RTSP;
            request.url = "rtsp://127.0.0.1:8554/live";
            session.stream(request, carrier);
            sent_ = streamed.finish();
            shutdown(fds_[0], SHUT_WR);
            done_ = true;
        });
    }
    void join()
    {
        if (handler_.joinable())
            handler_.join();
    }
    void TearDown() override
    {
        join();
        SocketPairTest::TearDown();
    }
    bool started() { return factory_.record.wait([this] { return factory_.record.sink != nullptr; }); }
    // Delivers as a source thread does, until the player is stopped.
    bool deliver(const std::vector<uint8_t>& bytes, int frame_type, int64_t ts)
    {
        std::lock_guard<std::mutex> delivering(factory_.record.delivery);
        {
            std::lock_guard<std::mutex> lock(factory_.record.m);
            if (factory_.record.stopped)
                return false;
        }
        FrameInfo info = Info(frame_type, ts);
        factory_.record.sink->realdata_callback(kSinkKindStream, reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &info);
        return true;
    }

    doubles::Factory factory_;
    std::thread handler_;
    std::atomic<bool> done_{false};
    bool sent_ = false;
};

}  // namespace

// The head (200, the .mp4 type, the access-control lines, chunked), then the FLV header and one
// tag per frame; a page that leaves ends the session, whose publisher is stopped and released.
TEST_F(LiveSession, StreamsTheFlvChunkedUntilThePageLeaves)
{
    Clip clip(kWireCodecH264, "160x96", 1.0);
    ASSERT_GE(clip.units.size(), 10u);
    run();
    ASSERT_TRUE(started());
    deliver(HeaderBytes(kWireCodecH264), 0, 0);
    size_t expected = 6;  // "FLVHDR"
    for (size_t i = 0; i < 10; ++i)
    {
        deliver(clip.units[i].bytes, clip.units[i].key ? kFrameKey : kFrameOther, 40 * static_cast<int64_t>(i));
        expected += clip.units[i].bytes.size() + doubles::TagPackager::kTagHead;
    }
    // Read the head and the bytes of the ten frames, then leave.
    std::string text;
    char buf[65536];
    const uint64_t deadline = NowMs() + 10000;
    size_t body_at = std::string::npos;
    while (NowMs() < deadline)
    {
        ssize_t n = sockio::RecvSome(fds_[1], buf, sizeof(buf), 1000);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        body_at = text.find("\r\n\r\n");
        if (body_at != std::string::npos && text.size() - body_at - 4 >= expected + 30)
            break;
    }
    ASSERT_NE(body_at, std::string::npos) << text;
    const std::string head = text.substr(0, body_at + 4);
    EXPECT_EQ(head.compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0) << head;
    for (const char* line : {"\r\nContent-Type: text/html\r\n", "\r\nTransfer-Encoding: chunked\r\n",
                             "\r\nAccess-Control-Allow-Origin: *\r\n", "\r\nAccess-Control-Allow-Methods: POST,GET,OPTIONS\r\n",
                             "\r\nAccess-Control-Allow-Credentials: true\r\n",
                             "\r\nAccess-Control-Allow-Headers: origin, accept, x-requested-with, content-type, *\r\n"})
        EXPECT_NE(head.find(line), std::string::npos) << line << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);
    const std::string body = text.substr(body_at + 4);
    EXPECT_NE(body.find("FLVHDR"), std::string::npos);
    EXPECT_FALSE(done_);

    close(fds_[1]);
    fds_[1] = -1;
    join();
    EXPECT_TRUE(sent_);
    std::lock_guard<std::mutex> lock(factory_.record.m);
    EXPECT_EQ(factory_.record.realstops, 1);
    EXPECT_TRUE(factory_.record.stream_released);
    EXPECT_TRUE(factory_.record.packager_released);
}

// A page that stops reading ends the session after its back-pressure waits, and the body ends.
TEST_F(LiveSession, AReaderThatStopsReadingEndsTheSession)
{
    LiveFlvTimings t;
    t.unread_limit = 16384;
    t.look_ms = 10;
    t.unread_waits = 20;
    run(t);
    ASSERT_TRUE(started());
    deliver(HeaderBytes(kWireCodecH264), 0, 0);
    // Big frames until the session gives up; the page reads nothing.
    std::vector<uint8_t> key = {0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0xb9, 0x10, 0x2c, 0x12, 0xd0, 0x80,
                                0,    0, 0, 1, 0x68, 0xce, 0x3c, 0x80, 0,    0,    0,    1,    0x65};
    key.resize(65536, 0x11);
    std::vector<uint8_t> other = {0, 0, 0, 1, 0x41};
    other.resize(65536, 0x22);
    const uint64_t start = NowMs();
    int i = 0;
    while (deliver(i % 25 == 0 ? key : other, i % 25 == 0 ? kFrameKey : kFrameOther, 40 * i) && NowMs() - start < 20000)
    {
        ++i;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(NowMs() - start, 20000u) << "the session did not give up";
    join();
    EXPECT_TRUE(done_);
    EXPECT_TRUE(factory_.record.stream_released);
}

// A source that never delivers ends the stream by itself after the silence limit; the page gets
// a complete (empty) chunked body.
TEST_F(LiveSession, ASilentSourceEndsTheStreamCleanly)
{
    LiveFlvTimings t;
    t.silent_ms = 300;
    run(t);
    ASSERT_TRUE(started());
    std::string text = ReadUntilClosed(fds_[1], 10000);
    join();
    EXPECT_TRUE(done_);
    size_t end = text.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_EQ(Dechunk(text.substr(end + 4)), "");
    EXPECT_TRUE(factory_.record.stream_released);
}

// Which stream `live` plays: the page's own when it names one, else [LIVE]; with neither the
// command answers parameter fail.
TEST(LiveCommand, TheStreamComesFromThePageOrTheTestSource)
{
    Configure* config = Configure::instance();
    for (const char* key : {"ipaddr", "url", "user_pwd"})
        config->set_string("LIVE", key, "");
    StreamOpenParam r;
    EXPECT_FALSE(Session_VideoStreamHttpFLV::ChooseStream("", &r));
    EXPECT_FALSE(Session_VideoStreamHttpFLV::ChooseStream("{}", &r));
    EXPECT_FALSE(Session_VideoStreamHttpFLV::ChooseStream("{\"protocol\": 20002}", &r));

    ASSERT_TRUE(Session_VideoStreamHttpFLV::ChooseStream(
        "{\"protocol\": 20002, \"url\": \"rtsp://cam/1\", \"user_name\": \"u\", \"user_pwd\": \"p\", \"channel\": 2}", &r));
    EXPECT_EQ(r.protocol, PROTOCOL_RTSP);
    EXPECT_EQ(r.url, "rtsp://cam/1");
    EXPECT_EQ(r.user_pwd, "p");
    EXPECT_EQ(r.channel, 2);

    Session_VideoStreamHttpFLV session;
    ReplyCarrier carrier;
    std::string body = "{}";
    EXPECT_EQ(session.handle_command("live", body, carrier), -1);
    EXPECT_NE(carrier.reply_text().find("\"error\" : -11"), std::string::npos) << carrier.reply_text();
    EXPECT_NE(carrier.reply_text().find("\"method\" : \"live\""), std::string::npos) << carrier.reply_text();

    // [LIVE] fills the rest of the request from its defaults.
    config->set_string("LIVE", "ipaddr", "192.0.2.7");
    config->set_string("LIVE", "user_pwd", "secret");
    StreamOpenParam t;
    ASSERT_TRUE(Session_VideoStreamHttpFLV::ChooseStream("not json", &t));
    EXPECT_EQ(t.protocol, PROTOCOL_DAHUA);
    EXPECT_EQ(t.ipaddr, "192.0.2.7");
    EXPECT_EQ(t.port, 37777);
    EXPECT_EQ(t.channel, 1);
    EXPECT_EQ(t.stream, 1);
    EXPECT_EQ(t.user_name, "");
    EXPECT_EQ(t.user_pwd, "secret");
    // A page that names a stream still gets its own.
    ASSERT_TRUE(Session_VideoStreamHttpFLV::ChooseStream("{\"ipaddr\": \"198.51.100.1\", \"protocol\": 2}", &t));
    EXPECT_EQ(t.ipaddr, "198.51.100.1");
    EXPECT_EQ(t.protocol, PROTOCOL_HIKVISION);
    for (const char* key : {"ipaddr", "url", "user_pwd"})
        config->set_string("LIVE", key, "");
}
