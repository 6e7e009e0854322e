// The device sources' own parts without media: the vendor error texts, the time texts and the
// PS muxer's bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceSource/DeviceTime.h"
#include "DeviceSource/PsMuxer.h"
#include "DeviceSource/VendorErrorMap.h"
#include "TestSupport.h"

namespace {

// One line of an error file with the code to look up in it and the name expected back.
struct ErrorLineCase
{
    VendorErrorMap::Vendor vendor;
    const char* text;
    int code;          // looked up
    const char* name;  // "" when the line must not match
};

TEST(VendorErrorTexts, EachLineFormMapsOrNot)
{
    // Most refused rows differ from an accepted one in a single respect: the line end, the
    // trailing comment, the number of digits, the length of the name or the other vendor's
    // notation. Four digits pass and five do not. The limit of 32 letters counts what follows
    // NET_DVR_, not the whole name.
    const ErrorLineCase cases[] = {
        {VendorErrorMap::kHikvision, "#define\tNET_DVR_SAMPLE_CODE 7 //sample\r\n", 7, "NET_DVR_SAMPLE_CODE"},
        {VendorErrorMap::kHikvision, "#define\tNET_DVR_SAMPLE_CODE 7 //sample\n", 7, ""},
        {VendorErrorMap::kHikvision, "#define\tNET_DVR_SAMPLE_CODE 7\r\n", 7, ""},
        {VendorErrorMap::kHikvision, "#define NET_DVR_SAMPLE_CODE 12345 //five digits\r\n", 12345, ""},
        {VendorErrorMap::kHikvision, "#define NET_DVR_SAMPLE_CODE 1234 //four digits\r\n", 1234, "NET_DVR_SAMPLE_CODE"},
        {VendorErrorMap::kHikvision, "#define NET_DVR_ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG 9 //33 letters\r\n", 9, ""},
        {VendorErrorMap::kHikvision, "#define NET_DVR_ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF 9 //32 letters\r\n", 9,
         "NET_DVR_ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF"},
        {VendorErrorMap::kHikvision, "#define NET_DVR_SAMPLE_CODE _EC(7) //dahua form\r\n", 7, ""},
        {VendorErrorMap::kDahua, "#define\tNET_SAMPLE_CODE _EC(7) //sample\r\n", 7, "NET_SAMPLE_CODE"},
        {VendorErrorMap::kDahua, "#define\tNET_DVR_SAMPLE_CODE 7 //hikvision form\r\n", 7, ""},
        {VendorErrorMap::kDahua, "#define\tOTHER_SAMPLE_CODE _EC(7) //no NET_ prefix\r\n", 7, ""},
    };
    for (const ErrorLineCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A fresh map for each row, so that a name left by an earlier row cannot answer for this
        // one.
        VendorErrorMap map(c.vendor);
        map.load_text(c.text);
        EXPECT_EQ(c.name, map.name_of(c.code));
    }
}

// The first line ends in a bare line feed and must be dropped alone: if matching ran on to the
// next CR LF, NET_DVR_SECOND would be lost with it. Code 3 is defined twice and the later name
// replaces the earlier, so codes 2 and 3 make a size of 2.
TEST(VendorErrorTexts, ALineWithoutItsCrLfDoesNotSwallowTheNextOne)
{
    VendorErrorMap map(VendorErrorMap::kHikvision);
    map.load_text("#define NET_DVR_FIRST 1 //lf only\n#define NET_DVR_SECOND 2 //crlf\r\n#define NET_DVR_THIRD 3 //x\r\n"
                  "#define NET_DVR_AGAIN 3 //a later line wins\r\n");
    EXPECT_EQ("", map.name_of(1));
    EXPECT_EQ("NET_DVR_SECOND", map.name_of(2));
    EXPECT_EQ("NET_DVR_AGAIN", map.name_of(3));
    EXPECT_EQ(2u, map.size());
}

TEST(VendorErrorTexts, FilesLoadEmptyWhenAbsentAndReplaceOnReload)
{
    TempDir dir("error_texts");
    VendorErrorMap map(VendorErrorMap::kDahua);
    map.load_file(dir.file("absent.ini"));
    EXPECT_EQ(0u, map.size());
    EXPECT_EQ("", map.name_of(0));
    // The doubled backslashes reach the shell as \r and \n, and its printf turns them into the CR
    // LF that a line needs in order to match.
    ASSERT_TRUE(RunCommand("printf '#define NET_A _EC(1) //a\\r\\n#define NET_B _EC(2) //b\\r\\n' > " +
                           ShellQuote(dir.file("errors.ini"))));
    map.load_file(dir.file("errors.ini"));
    EXPECT_EQ("NET_B", map.name_of(2));
    map.load_text("");
    EXPECT_EQ(0u, map.size()) << "loading empties the map first";
}

TEST(VendorErrorTexts, TheShippedFilesNameTheStandInsCodes)
{
    VendorErrorMap hik(VendorErrorMap::kHikvision);
    // Reads the file from the staged install tree, so the stage has to be in place before this
    // test runs.
    hik.load_file(std::string(LUMENDECK_STAGE) +
                  "/private/Codec/StreamCodec/StreamAdapter/HikvisionSource/NET_DVR_Error.ini");
    EXPECT_EQ("NET_DVR_PASSWORD_ERROR", hik.name_of(1));
    EXPECT_EQ("NET_DVR_NETWORK_FAIL_CONNECT", hik.name_of(7));
    VendorErrorMap dh(VendorErrorMap::kDahua);
    dh.load_file(std::string(LUMENDECK_STAGE) + "/private/Codec/StreamCodec/StreamAdapter/DahuaSource/NET_DVR_Error.ini");
    EXPECT_EQ("NET_LOGIN_ERROR_PASSWORD", dh.name_of(100));
}

TEST(DeviceTimes, OnlyRealTimesParse)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    // Covers the calendar as well as the layout: 29 February passes in 2024 and fails in 2023,
    // which is no leap year. Single digits are accepted, while missing seconds, a T between date
    // and time, or one character after the seconds are refused.
    const Case cases[] = {
        {"2020-06-01 10:00:00", true},  {"2020-6-1 1:2:3", true},       {"2024-02-29 23:59:59", true},
        {"2023-02-29 10:00:00", false}, {"2020-13-01 10:00:00", false}, {"2020-06-01 24:00:00", false},
        {"2020-06-01 10:60:00", false}, {"2020-06-01 10:00", false},    {"2020-06-01T10:00:00", false},
        {"2020-06-01 10:00:00x", false}, {"", false},                   {"1969-12-31 23:59:59", false},
    };
    for (const Case& c : cases)
    {
        DeviceTime t;
        EXPECT_EQ(c.ok, ParseDeviceTime(c.text, &t)) << c.text;
    }
    DeviceTime t;
    ASSERT_TRUE(ParseDeviceTime("2020-6-1 1:2:3", &t));
    EXPECT_EQ("2020-06-01 01:02:03", FormatDeviceTime(t));
    // Goes to seconds and back through the same local zone, so the expected text names no time
    // zone.
    EXPECT_EQ("2020-06-01 01:02:03", FormatLocalSeconds(LocalSeconds(t)));
}

// Big-endian field readers for the muxer's output.
uint64_t Scr(const uint8_t* p)  // the six SCR bytes of a pack header
{
    // The 33-bit base lies in groups of 3, 15 and 15 bits with marker bits between them, which the
    // masks leave out; the clock extension behind it is not read. For 90000 the terms are 65536
    // from the top of p[2], 16384 from its low two bits, 8064 from p[3] and 16 from p[4].
    return (uint64_t(p[0] & 0x38) << 27) | (uint64_t(p[0] & 0x03) << 28) | (uint64_t(p[1]) << 20) |
           (uint64_t(p[2] & 0xF8) << 12) | (uint64_t(p[2] & 0x03) << 13) | (uint64_t(p[3]) << 5) | (p[4] >> 3);
}

uint64_t Timestamp(const uint8_t* p)
{
    // The same 33 bits as 3, 15 and 15, here with one marker bit after each group. The upper half
    // of p[0] is a prefix that tells PTS from DTS; the mask drops it and the PES checks test it
    // separately.
    return (uint64_t(p[0] & 0x0E) << 29) | (uint64_t(p[1]) << 22) | (uint64_t(p[2] >> 1) << 15) |
           (uint64_t(p[3]) << 7) | (p[4] >> 1);
}

TEST(PsMuxer, AKeyFrameOf3000BytesHasAllHeadersAndThreePieces)
{
    std::vector<uint8_t> frame(3000);
    // The pattern repeats only every 256 bytes and 1300 is no multiple of that, so a piece copied
    // from the wrong 1300-byte step would not compare equal.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> out;
    psmux::AppendFrame(&out, frame.data(), frame.size(), true, 27, 90000);
    // Pack header 14, system header 18, stream map 24 and 19 bytes in front of each of the three
    // pieces: 113 bytes on top of the 3000.
    ASSERT_EQ(14u + 18 + 24 + 3 * 19 + 3000, out.size());
    EXPECT_EQ(out.size(), psmux::MuxedSize(3000, true));
    const uint8_t* p = out.data();
    EXPECT_EQ(0, std::memcmp(p, "\x00\x00\x01\xBA", 4));
    EXPECT_EQ(0x44, p[4] & 0xC4) << "'01' prefix and a marker bit";
    EXPECT_EQ(90000u, Scr(p + 4));
    EXPECT_EQ(0xF8, p[13]) << "no stuffing";
    const uint8_t system[] = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x81, 0x86, 0xA1, 0x05, 0xE1, 0x7F, 0xC0, 0xC2, 0x00, 0xE0, 0xE8, 0x00};
    EXPECT_EQ(0, std::memcmp(p + 14, system, sizeof(system)));
    const uint8_t map[] = {0x00, 0x00, 0x01, 0xBC, 0x00, 0x12, 0xE0, 0xFF, 0x00, 0x00, 0x00, 0x08,
                           0x90, 0xC0, 0x00, 0x00, 0x1B, 0xE0, 0x00, 0x00, 0x45, 0xBD, 0xDC, 0xF4};
    EXPECT_EQ(0, std::memcmp(p + 32, map, sizeof(map)));
    // The first PES packet starts behind the three headers: 14 + 18 + 24 = 56.
    size_t at = 56, payload = 0;
    for (size_t piece : {1300u, 1300u, 400u})
    {
        SCOPED_TRACE(piece);
        const uint8_t* pes = p + at;
        EXPECT_EQ(0, std::memcmp(pes, "\x00\x00\x01\xE0", 4));
        // The length field counts what comes after it: three flag and length bytes, ten timestamp
        // bytes and the piece. For 1300 bytes that is 1313, stored as 0x05 0x21.
        EXPECT_EQ(piece + 13, size_t(pes[4]) << 8 | pes[5]);
        EXPECT_EQ(0x80, pes[6]);
        EXPECT_EQ(0xC0, pes[7]);
        EXPECT_EQ(10, pes[8]);
        // With both timestamps present, the PTS carries the prefix 3 and the DTS the prefix 1.
        EXPECT_EQ(0x30, pes[9] & 0xF0);
        EXPECT_EQ(0x10, pes[14] & 0xF0);
        EXPECT_EQ(90000u, Timestamp(pes + 9));
        EXPECT_EQ(90000u, Timestamp(pes + 14)) << "DTS equals PTS";
        EXPECT_EQ(0, std::memcmp(pes + 19, frame.data() + payload, piece));
        at += 19 + piece;
        payload += piece;
    }
    // The last piece ends exactly where the output does, so nothing follows it.
    EXPECT_EQ(out.size(), at);
}

TEST(PsMuxer, OtherFramesHaveNoSystemHeaderAndTheCodecPicksTheStreamType)
{
    const uint8_t frame[10] = {0, 0, 0, 1, 0x41, 1, 2, 3, 4, 5};
    struct Case
    {
        int codec;
        uint8_t stream_type;
        uint16_t format;
    };
    for (const Case& c : {Case{26, 0x1B, 0x0100}, Case{27, 0x1B, 0x0100}, Case{28, 0x1B, 0x0100},
                          Case{173, 0x24, 5}, Case{174, 0x24, 5}, Case{13, 0x24, 5}})
    {
        SCOPED_TRACE(c.codec);
        std::vector<uint8_t> out = {0xAA};  // appended behind what is there
        psmux::AppendFrame(&out, frame, sizeof(frame), false, c.codec, 45);
        ASSERT_EQ(1 + psmux::MuxedSize(sizeof(frame), false), out.size());
        EXPECT_EQ(0, std::memcmp(out.data() + 15, "\x00\x00\x01\xBC", 4)) << "the map follows the pack header";
        // One byte that was there before, 14 of pack header, then the stream type 16 bytes into
        // the map.
        EXPECT_EQ(c.stream_type, out[1 + 14 + 16]);
        const auto header = psmux::MediaHeader(c.codec);
        EXPECT_EQ(0, std::memcmp(header.data(), "IMKH\x01\x01\x00\x00\x02\x00", 10));
        // The format is little-endian, so 0x0100 is stored as 00 01.
        EXPECT_EQ(c.format, header[10] | header[11] << 8);
        // The way back gives one codec for each family: 26, 27 and 28 all return 27, while 173,
        // 174 and 13 return 173.
        EXPECT_EQ(c.stream_type == 0x24 ? 173 : 27, psmux::CodecOfMediaHeader(header.data(), header.size()));
    }
    // Without a header to read, the answer falls back to 27.
    EXPECT_EQ(27, psmux::CodecOfMediaHeader(nullptr, 0));
}

TEST(PsMuxer, TheClockWrapsAt33Bits)
{
    const uint8_t frame[4] = {0, 0, 1, 0x65};
    std::vector<uint8_t> out;
    // Only 33 bits fit the fields, so 2^33 + 5 must come out as 5 in both the pack header and the
    // PES timestamp. The frame is no key frame, so its PES packet follows the 14-byte pack header
    // and the 24-byte map.
    psmux::AppendFrame(&out, frame, sizeof(frame), false, 27, (uint64_t(1) << 33) + 5);
    EXPECT_EQ(5u, Scr(out.data() + 4));
    EXPECT_EQ(5u, Timestamp(out.data() + 14 + 24 + 9));
}

}  // namespace
