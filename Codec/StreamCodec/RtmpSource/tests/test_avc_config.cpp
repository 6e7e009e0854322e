// The decoder configuration record parse: what a well-formed record gives, and every malformed
// shape refused without reading past the record.
#include <gtest/gtest.h>

#include <string>

#include "AvcDecoderConfig.h"

namespace {

std::vector<uint8_t> Record(const std::vector<std::string>& sps, const std::vector<std::string>& pps)
{
    std::vector<uint8_t> r = {1, 0x42, 0xc0, 0x1e, 0xff, static_cast<uint8_t>(0xe0 | sps.size())};
    for (const std::string& s : sps)
    {
        r.push_back(static_cast<uint8_t>(s.size() >> 8));
        r.push_back(static_cast<uint8_t>(s.size()));
        r.insert(r.end(), s.begin(), s.end());
    }
    r.push_back(static_cast<uint8_t>(pps.size()));
    for (const std::string& p : pps)
    {
        r.push_back(static_cast<uint8_t>(p.size() >> 8));
        r.push_back(static_cast<uint8_t>(p.size()));
        r.insert(r.end(), p.begin(), p.end());
    }
    return r;
}

std::string Packet(const std::vector<uint8_t>& record)
{
    std::vector<uint8_t> out;
    if (!AvcParameterSetPacket(record.data(), record.size(), &out))
        return "refused";
    return std::string(out.begin(), out.end());
}

const std::string kStart("\0\0\0\1", 4);

TEST(AvcDecoderConfigTest, OneSpsOfTwentyThreeAndOnePpsOfFourGiveThirtyFiveBytes)
{
    const std::string sps = "\x67" + std::string(22, 's');
    const std::string pps = "\x68" + std::string(3, 'p');
    const std::string packet = Packet(Record({sps}, {pps}));
    EXPECT_EQ(35u, packet.size());
    EXPECT_EQ(kStart + sps + kStart + pps, packet);
}

TEST(AvcDecoderConfigTest, EverySetOfTheRecordInItsOrder)
{
    EXPECT_EQ(kStart + "\x67" "a" + kStart + "\x67" "bb" + kStart + "\x68" "c" + kStart + "\x68" "dd",
              Packet(Record({"\x67" "a", "\x67" "bb"}, {"\x68" "c", "\x68" "dd"})));
}

TEST(AvcDecoderConfigTest, MalformedRecordsAreRefused)
{
    const std::vector<uint8_t> good = Record({"\x67" + std::string(20, 's')}, {"\x68" "ppp"});
    std::vector<std::vector<uint8_t>> bad;
    for (size_t cut = 0; cut < good.size(); ++cut)
        bad.emplace_back(good.begin(), good.begin() + static_cast<long>(cut));  // every truncation
    std::vector<uint8_t> r = good;
    r[0] = 2;  // not version 1
    bad.push_back(r);
    r = good;
    r[5] = 0xe0;  // no SPS
    bad.push_back(r);
    r = good;
    r[6 + 2 + 21] = 0;  // no PPS
    bad.push_back(r);
    r = good;
    r[7] = static_cast<uint8_t>(r.size() - 10);  // an SPS length that reaches one byte past the PPS count
    bad.push_back(r);
    r = good;
    r[6] = 0xff;  // a huge SPS length
    bad.push_back(r);
    r = good;
    r[r.size() - 4] = 0;
    r[r.size() - 5] = 0;  // a zero PPS length
    bad.push_back(r);
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_EQ("refused", Packet(bad[i])) << "case " << i << " of " << bad[i].size() << " bytes";
    std::vector<uint8_t> untouched = {9};
    EXPECT_FALSE(AvcParameterSetPacket(nullptr, 30, &untouched));
    EXPECT_EQ(1u, untouched.size());
}

}  // namespace
