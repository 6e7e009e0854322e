// The RTSP source's URL rule and parameter-set handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Utils/AnnexB.h"
#include "RtspUrl.h"
#include "Utils/StreamRecords.h"

namespace {

TEST(RtspUrl, AcceptsOnlyUrlsThatBeginWithTheScheme)
{
    struct Case
    {
        const char* url;
        bool accepted;
    } cases[] = {
        {"rtsp://127.0.0.1:554/Streaming/Channels/102", true},
        {"RTSP://127.0.0.1/a", true},
        {"Rtsp://user:pw@127.0.0.1/a", true},
        {"rtsp://", false},
        {"", false},
        {"rtsp:/127.0.0.1/a", false},
        {"rtsps://127.0.0.1/a", false},
        {" rtsp://127.0.0.1/a", false},
        {"file:/etc/passwd?rtsp://127.0.0.1/a", false},
        {"http://127.0.0.1/rtsp://", false},
        {"concat:rtsp://a|rtsp://b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.accepted, IsRtspUrl(c.url)) << c.url;
}

typedef std::vector<uint8_t> Bytes;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// NAL units with 4-byte start codes; the first payload byte is the NAL header.
Bytes Nal(std::initializer_list<uint8_t> payload)
{
    Bytes out = {0, 0, 0, 1};
    out.insert(out.end(), payload);
    return out;
}

Bytes Nal3(std::initializer_list<uint8_t> payload)
{
    Bytes out = {0, 0, 1};
    out.insert(out.end(), payload);
    return out;
}

const Bytes kSps = Nal({0x67, 0x42, 0x00, 0x1e});
const Bytes kPps = Nal({0x68, 0xce, 0x38, 0x80});
const Bytes kIdr = Nal({0x65, 0x88, 0x84, 0x00});
const Bytes kSlice = Nal({0x41, 0x9a, 0x02});
const Bytes kSps2 = Nal({0x67, 0x64, 0x00, 0x28});
const Bytes kPps2 = Nal({0x68, 0xee, 0x3c});

Bytes Deliver(ParameterSetCache& cache, const Bytes& packet, bool key)
{
    Bytes scratch;
    size_t size = 0;
    const uint8_t* data = cache.prepare(packet.data(), packet.size(), key, &scratch, &size);
    return Bytes(data, data + size);
}

TEST(AnnexB, SplitsStartCodesOfBothLengths)
{
    const Bytes stream = Cat({kSps, Nal3({0x68, 0x01}), kIdr});
    const std::vector<NalUnit> nals = SplitAnnexB(kWireCodecH264, stream.data(), stream.size());
    ASSERT_EQ(3u, nals.size());
    EXPECT_EQ(7, nals[0].type);
    EXPECT_EQ(kSps.size(), nals[0].size);
    EXPECT_EQ(8, nals[1].type);
    EXPECT_EQ(5u, nals[1].size);
    EXPECT_EQ(5, nals[2].type);

    const Bytes hevc = Cat({Nal({0x40, 0x01}), Nal({0x42, 0x01}), Nal({0x44, 0x01}), Nal({0x26, 0x01})});
    const std::vector<NalUnit> h = SplitAnnexB(kWireCodecHevc, hevc.data(), hevc.size());
    ASSERT_EQ(4u, h.size());
    EXPECT_EQ(32, h[0].type);  // VPS
    EXPECT_EQ(33, h[1].type);  // SPS
    EXPECT_EQ(34, h[2].type);  // PPS
    EXPECT_EQ(19, h[3].type);  // IDR
}

// Parameter sets announced only in the session description go in front of key frames.
TEST(AnnexB, KeyFramesWithoutParameterSetsGetTheAnnouncedOnes)
{
    ParameterSetCache cache(kWireCodecH264);
    const Bytes extradata = Cat({kSps, kPps});
    cache.seed(extradata.data(), extradata.size());

    EXPECT_EQ(Cat({kSps, kPps, kIdr}), Deliver(cache, kIdr, true));
    EXPECT_EQ(kSlice, Deliver(cache, kSlice, false)) << "other frames pass unchanged";
    const Bytes inband = Cat({kSps, kPps, kIdr});
    EXPECT_EQ(inband, Deliver(cache, inband, true)) << "in-band sets are not doubled";
}

// After a resolution change the new in-band sets replace the announced ones.
TEST(AnnexB, InBandParameterSetsReplaceTheCachedOnes)
{
    ParameterSetCache cache(kWireCodecH264);
    const Bytes extradata = Cat({kSps, kPps});
    cache.seed(extradata.data(), extradata.size());
    Deliver(cache, Cat({kSps2, Nal3({0x68, 0xee, 0x3c}), kIdr}), true);
    EXPECT_EQ(Cat({kSps2, kPps2}), cache.sets()) << "3-byte start codes are stored as 4-byte ones";
    EXPECT_EQ(Cat({kSps2, kPps2, kIdr}), Deliver(cache, kIdr, true));
}

TEST(AnnexB, UnusableExtradataIsIgnored)
{
    const Bytes avcc = {0x01, 0x42, 0x00, 0x1e, 0xff, 0xe1, 0x00, 0x04, 0x67, 0x42, 0x00, 0x1e};
    const Bytes pps_only = kPps;
    for (const Bytes& extradata : {avcc, pps_only, Bytes()})
    {
        ParameterSetCache cache(kWireCodecH264);
        cache.seed(extradata.data(), extradata.size());
        EXPECT_TRUE(cache.sets().empty());
        EXPECT_EQ(kIdr, Deliver(cache, kIdr, true));
    }
}

TEST(AnnexB, HevcKeyFramesGetVpsSpsAndPps)
{
    const Bytes vps = Nal({0x40, 0x01, 0x0c}), sps = Nal({0x42, 0x01, 0x01}), pps = Nal({0x44, 0x01, 0xc1});
    const Bytes idr = Nal({0x26, 0x01, 0xaf});
    ParameterSetCache cache(kWireCodecHevc);
    const Bytes extradata = Cat({vps, sps, pps});
    cache.seed(extradata.data(), extradata.size());
    EXPECT_EQ(Cat({vps, sps, pps, idr}), Deliver(cache, idr, true));
}

}  // namespace
