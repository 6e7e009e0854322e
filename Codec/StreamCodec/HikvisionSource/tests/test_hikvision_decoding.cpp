// HikvisionSource's decoding classes over the PlayCtrl stand-in: its stream decoder muxes every
// frame to PS and gets back the pictures ffmpeg decodes from the same clip; the decode adapter
// wraps one port; a decoder that cannot open gives its port back.
#include <gtest/gtest.h>

#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_StreamDecodeAdpter.h"
#include "DadiveR3/ClassIds.h"
#include "DeviceSource/PsMuxer.h"
#include "DeviceTestSupport.h"
#include "MediaClips.h"
#include "PlayCtrlStreamDecoder.h"
#include "TestSupport.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"
#include "VendorSdk/HikPlayCtrl.h"

using namespace devtest;

namespace {

// Text form of the class ids. Create hands it to ClassId, so each constant must be paired with the
// interface its class answers: the decoder with Ix_CodecStreamDecoder, the adapter with
// Ix_StreamDecodeAdpter.
const char kDecoderClass[] = "{9901202B-2ADF-42fb-864C-91949F686110}";
const char kAdapterClass[] = "{506958F6-918A-4a93-A00A-27BC3A633CDF}";

std::string Media(const std::string& name)
{
    return std::string(DEVICE_TEST_MEDIA) + "/" + name;
}

// Both locals are function statics, so the plugin is loaded on the first call and later calls
// return that first result, a failure included. The loader comes first because the second
// initializer uses it.
bool LoadHikvisionSource()
{
    static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
    static const bool loaded = loader.LoadPluginFiles(L"/private/Codec/StreamCodec/StreamAdapter/HikvisionSource",
                                                      L"HikvisionSource", 0, 1) > 0;
    return loaded;
}

// The pointer comes back empty when the class does not answer I, so callers test it before use.
template <class I>
XComPtr<I> Create(const char* clsid)
{
    XComPtr<I> p;
    p.create(ClassId(clsid));
    return p;
}

// Counts the free ports by taking them until the player refuses. All are held until the loop ends,
// since a port freed inside it could be handed out again and the loop would not finish.
int FreePorts()
{
    std::vector<int> taken;
    int port = -1;
    while (PlayM4_GetPort(&port) == 1)
        taken.push_back(port);
    for (int p : taken)
        PlayM4_FreePort(p);
    return static_cast<int>(taken.size());
}

struct Clip
{
    const char* file;
    const char* demuxer;
    int codec;
};

void PrintTo(const Clip& c, std::ostream* os)
{
    *os << c.file;
}

class HikvisionDecoderTest : public ::testing::TestWithParam<Clip>
{
protected:
    void SetUp() override { ASSERT_TRUE(LoadHikvisionSource()); }
};

// The demuxer name becomes the test's suffix, because googletest allows no dot there and the file
// names have one.
INSTANTIATE_TEST_SUITE_P(Codecs, HikvisionDecoderTest,
                         ::testing::Values(Clip{"live.h264", "h264", kWireCodecH264Old},
                                           Clip{"live.h265", "hevc", kWireCodecHevc}),
                         [](const ::testing::TestParamInfo<Clip>& i) { return std::string(i.param.demuxer); });

TEST_P(HikvisionDecoderTest, PicturesAreThoseFfmpegDecodes)
{
    const Clip c = GetParam();
    TempDir dir("hik_decoder");
    ASSERT_TRUE(DecodeToI420(Media(c.file), c.demuxer, dir.file("ref.yuv")));
    const std::string ref = ReadFileBytes(dir.file("ref.yuv"));
    // Bytes of one I420 picture: 76800 of luma and two chroma planes of 19200, 115200 together.
    const size_t picture = 320 * 240 * 3 / 2;

    XComPtr<Ix_CodecStreamDecoder> decoder = Create<Ix_CodecStreamDecoder>(kDecoderClass);
    ASSERT_TRUE(decoder);
    EXPECT_FALSE(Create<Ix_StreamDecodeAdpter>(kDecoderClass)) << "the decoder answers its own interface only";
    FrameSink sink;
    decoder->set_callback(&sink);
    ASSERT_EQ(0, decoder->open_stream(0, 0, c.codec));
    const std::vector<std::string> frames = ClipFrames(Media(c.file));
    for (size_t k = 0; k < frames.size(); ++k)
    {
        EXPECT_EQ(0, decoder->input_data(k % 25 == 0 ? kFrameKey : kFrameOther, 25, frames[k].data(),
                                         static_cast<int>(frames[k].size()), 0))
            << k;
        // The same bytes again as type 0. Were they decoded, the picture count checked after the
        // loop would exceed the frame count.
        EXPECT_EQ(0, decoder->input_data(0, 25, frames[k].data(), static_cast<int>(frames[k].size()), 0))
            << "frame type 0 carries no picture";
    }
    // Read without waiting, so the pictures must have reached the sink by the time the last
    // input_data returns.
    const std::vector<Picture> pictures = sink.pictures();
    ASSERT_EQ(frames.size(), pictures.size());
    // Keeps the substr offsets below inside the reference; picture 2, for one, starts at byte
    // 230400.
    ASSERT_EQ(frames.size() * picture, ref.size());
    for (size_t k = 0; k < pictures.size(); ++k)
    {
        EXPECT_EQ(320, pictures[k].width);
        EXPECT_EQ(240, pictures[k].height);
        // Pictures are reported as key frames even when the frame put in was kFrameOther.
        EXPECT_EQ(kFrameKey, pictures[k].frame_type);
        ASSERT_EQ(ref.substr(k * picture, picture), pictures[k].i420) << "picture " << k;
    }
    EXPECT_EQ(0, decoder->close_stream());
    EXPECT_EQ(-1, decoder->close_stream()) << "no port any more";
    EXPECT_EQ(-1, decoder->input_data(kFrameKey, 25, frames[0].data(), static_cast<int>(frames[0].size()), 0));
}

TEST(HikvisionDecodeAdapter, WrapsOnePortOfThePlayer)
{
    ASSERT_TRUE(LoadHikvisionSource());
    // The adapter lives in the inner scope so that its release comes before the last count, which
    // must equal this one.
    const int free_before = FreePorts();
    {
        XComPtr<Ix_StreamDecodeAdpter> adapter = Create<Ix_StreamDecodeAdpter>(kAdapterClass);
        ASSERT_TRUE(adapter);
        EXPECT_EQ(free_before - 1, FreePorts()) << "a port is taken when the adapter is made";
        EXPECT_EQ(0, adapter->set_callback(5));
        EXPECT_EQ(0, adapter->set_stream_mode(0));
        EXPECT_EQ(-1, adapter->input_data(0, "x", 1, 0, 0)) << "nothing is open";
        const std::string bad(40, '\0');
        // Forty zero bytes are no media header. The refusal must leave a code for get_last_error,
        // and the same adapter must still open with a proper header afterwards.
        EXPECT_EQ(-1, adapter->open_stream(bad.data(), 40, 0x300000));
        int code = 0;
        EXPECT_EQ(0, adapter->get_last_error(&code, 0));
        EXPECT_NE(0, code);
        const auto header = psmux::MediaHeader(kWireCodecH264);
        ASSERT_EQ(0, adapter->open_stream(reinterpret_cast<const char*>(header.data()), 40, 0x300000));
        ASSERT_EQ(0, adapter->play(nullptr));
        const std::vector<std::string> frames = ClipFrames(Media("live.h264"));
        std::vector<uint8_t> ps;
        // The adapter's port takes program stream data, so the bare frame is muxed first.
        psmux::AppendFrame(&ps, reinterpret_cast<const uint8_t*>(frames[0].data()), frames[0].size(), true, 27, 0);
        EXPECT_EQ(0, adapter->input_data(0, reinterpret_cast<const char*>(ps.data()), static_cast<int>(ps.size()), 0, 0));
        EXPECT_EQ(0, adapter->fast());
        EXPECT_EQ(0, adapter->slow());
        EXPECT_EQ(0, adapter->reset_buffer(kPlayM4BufferSource));
        EXPECT_EQ(0, adapter->reserved_text("any"));
        EXPECT_EQ(0, adapter->reserved_call());
        EXPECT_EQ(0, adapter->stop());
        EXPECT_EQ(0, adapter->close_stream());
    }
    EXPECT_EQ(free_before, FreePorts()) << "and given back when it goes";
}

TEST(PlayCtrlStreamDecoder, ADecoderThatCannotOpenGivesItsPortBack)
{
    // These decoders stay open to keep the player's supply used up. They are held by pointer
    // because the class cannot be copied.
    std::vector<std::unique_ptr<PlayCtrlStreamDecoder>> open;
    for (int i = 0; i < 16; ++i)
    {
        open.emplace_back(new PlayCtrlStreamDecoder);
        ASSERT_EQ(0, open.back()->open_stream(27)) << i;
    }
    // Counted after the sixteen opens, so a later difference can come only from the refused ones.
    // A port kept by each would add up over the 80 rounds.
    const int free_ports = FreePorts();
    // The player has no more decoders: each of these opens fails.
    for (int i = 0; i < 80; ++i)
    {
        PlayCtrlStreamDecoder refused;
        ASSERT_EQ(-1, refused.open_stream(173)) << i;
        EXPECT_NE(0u, refused.last_error());
        EXPECT_EQ(-1, refused.close_stream()) << "it holds no port";
    }
    EXPECT_EQ(free_ports, FreePorts()) << "no failed open kept its port";
    // Closing one of the sixteen returns the decoder that the next open needs.
    EXPECT_EQ(0, open.front()->close_stream());
    PlayCtrlStreamDecoder again;
    EXPECT_EQ(0, again.open_stream(27)) << "a closed stream makes room";
}

}  // namespace
