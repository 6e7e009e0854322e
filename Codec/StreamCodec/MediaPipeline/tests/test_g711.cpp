// G.711 A-law against two independent codecs made at test time: ffmpeg's pcm_alaw and sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "G711Alaw.h"
#include "TestSupport.h"

using namespace audiotest;

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The quantisation step (16-bit units) of the segment a code lies in.
int StepOf(uint8_t code)
{
    const int segment = ((code ^ 0x55) & 0x70) >> 4;
    return segment <= 1 ? 16 : 16 << (segment - 1);
}

}  // namespace

TEST(G711Alaw, KnownCodesFollowTheStandardSignConvention)
{
    const struct
    {
        int16_t sample;
        uint8_t code;
    } encode[] = {{0, 0xD5}, {-1, 0x55}, {100, 0xD3}, {-100, 0x53}, {32767, 0xAA}, {-32768, 0x2A},
                  {4095, 0x9A}, {8, 0xD5}, {16, 0xD4}};
    for (const auto& c : encode)
        EXPECT_EQ(g711::AlawEncode(c.sample), c.code) << c.sample;
    const struct
    {
        uint8_t code;
        int16_t sample;
    } decode[] = {{0xD5, 8}, {0x55, -8}, {0xD3, 104}, {0xAA, 32256}, {0x2A, -32256}, {0x9A, 4032}};
    for (const auto& c : decode)
        EXPECT_EQ(g711::AlawDecode(c.code), c.sample) << int(c.code);
}

TEST(G711Alaw, DecoderEqualsFfmpegAndSoxForEveryCode)
{
    TempDir dir("g711_decode");
    std::string codes(256, '\0');
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<char>(i);
    FILE* f = std::fopen(dir.file("codes.alaw").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(codes.data(), 1, codes.size(), f);
    std::fclose(f);
    ASSERT_TRUE(RunCommand("ffmpeg -v error -nostdin -y -f alaw -ar 8000 -ac 1 -i " + ShellQuote(dir.file("codes.alaw")) +
                           " -f s16le " + ShellQuote(dir.file("ffmpeg.s16"))));
    ASSERT_TRUE(RunCommand("sox -t raw -r 8000 -e a-law -b 8 -c 1 " + ShellQuote(dir.file("codes.alaw")) +
                           " -t raw -e signed -b 16 " + ShellQuote(dir.file("sox.s16"))));
    const std::vector<int16_t> by_ffmpeg = ReadRaw(dir.file("ffmpeg.s16"));
    const std::vector<int16_t> by_sox = ReadRaw(dir.file("sox.s16"));
    ASSERT_EQ(by_ffmpeg.size(), 256u);
    ASSERT_EQ(by_sox.size(), 256u);
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ(g711::AlawDecode(static_cast<uint8_t>(i)), by_ffmpeg[i]) << "code " << i;
        EXPECT_EQ(g711::AlawDecode(static_cast<uint8_t>(i)), by_sox[i]) << "code " << i;
    }
}

TEST(G711Alaw, EncoderAgreesWithFfmpegAndSoxUpToTheirRoundingAtDecisionLevels)
{
    TempDir dir("g711_encode");
    std::vector<int16_t> all(65536);
    for (int i = 0; i < 65536; ++i)
        all[i] = static_cast<int16_t>(i - 32768);
    ASSERT_TRUE(WriteRaw(dir.file("all.s16"), all));
    ASSERT_TRUE(RunCommand("ffmpeg -v error -nostdin -y -f s16le -ar 8000 -ac 1 -i " + ShellQuote(dir.file("all.s16")) +
                           " -c:a pcm_alaw -f alaw " + ShellQuote(dir.file("ffmpeg.alaw"))));
    // -D: no dither, so sox quantises the samples as they are.
    ASSERT_TRUE(RunCommand("sox -D -t raw -r 8000 -e signed -b 16 -c 1 " + ShellQuote(dir.file("all.s16")) +
                           " -t raw -e a-law " + ShellQuote(dir.file("sox.alaw")) + " 2>/dev/null"));
    const std::vector<std::vector<uint8_t>> others = {Bytes(ReadFileBytes(dir.file("ffmpeg.alaw"))),
                                                      Bytes(ReadFileBytes(dir.file("sox.alaw")))};
    for (const std::vector<uint8_t>& other : others)
    {
        ASSERT_EQ(other.size(), 65536u);
        int differing = 0;
        for (int i = 0; i < 65536; ++i)
        {
            const int x = all[i];
            const uint8_t ours = g711::AlawEncode(all[i]);
            // Every code reconstructs the sample within half its step (saturation aside).
            if (std::abs(x) < 32256)
            {
                EXPECT_LE(std::abs(x - g711::AlawDecode(ours)), StepOf(ours) / 2) << x;
            }
            if (ours == other[i])
                continue;
            ++differing;
            // Where another coder rounds a decision level the other way, both codes are
            // neighbours and the sample lies between their reconstructions.
            const int a = g711::AlawDecode(ours);
            const int b = g711::AlawDecode(other[i]);
            EXPECT_LE(std::abs(a - b), std::max(StepOf(ours), StepOf(other[i]))) << x;
            EXPECT_LE(std::min(a, b), x + 1) << x;
            EXPECT_GE(std::max(a, b), x - 1) << x;
        }
        EXPECT_LT(differing, 65536 / 50);
    }
}

TEST(G711Alaw, AToneEncodedHereDecodesElsewhereAtItsLevel)
{
    TempDir dir("g711_tone");
    const std::vector<int16_t> tone = Tone(1000, 1.0, 0.5);
    std::vector<uint8_t> codes(tone.size());
    g711::AlawEncodeBuffer(tone.data(), tone.size(), codes.data());
    FILE* f = std::fopen(dir.file("tone.alaw").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(codes.data(), 1, codes.size(), f);
    std::fclose(f);
    ASSERT_TRUE(RunCommand("ffmpeg -v error -nostdin -y -f alaw -ar 8000 -ac 1 -i " + ShellQuote(dir.file("tone.alaw")) +
                           " -f s16le " + ShellQuote(dir.file("tone.s16"))));
    const std::vector<int16_t> decoded = ReadRaw(dir.file("tone.s16"));
    ASSERT_EQ(decoded.size(), tone.size());
    EXPECT_NEAR(RmsDb(decoded), RmsDb(tone), 0.1);
    EXPECT_GT(PowerShareAt(decoded, 1000, 0, decoded.size()), 0.99);
}
