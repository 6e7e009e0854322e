// The transcoder's encoder set-up at the sizes libx264 refuses and at its limits, and the
// layouts of the pictures it encodes, on streams ffmpeg makes at test time. A refused size fails the set-up and leaves nothing behind: libx264
// leaks on a refused open, which LeakSanitizer sees in the AddressSanitizer run.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "AnnexBReader.h"
#include "StreamTranscoder.h"
#include "TestSupport.h"

namespace {

// Two H.264 pictures of width x height in `pix_fmt` (4:4:4 takes odd sizes).
std::vector<AccessUnit> MakeStream(const TempDir& dir, int width, int height, const std::string& pix_fmt)
{
    const std::string clip = dir.file(pix_fmt + std::to_string(width) + "x" + std::to_string(height) + ".h264");
    const std::string size = std::to_string(width) + ":" + std::to_string(height);
    EXPECT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=66x50:rate=25,format=" + pix_fmt +
                           ",scale=" + size + " -frames:v 2 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt " + pix_fmt +
                           " -f h264 " + ShellQuote(clip)));
    std::vector<uint8_t> bytes;
    ReadWholeFile(clip, &bytes);
    return SplitAccessUnits(bytes, ElementaryCodec::kH264);
}

}  // namespace

TEST(TranscoderSizes, SizesLibx264RefusesFailTheSetUpAndOthersEncode)
{
    TempDir dir("transcoder_sizes");
    const std::vector<AccessUnit> odd = MakeStream(dir, 65, 49, "yuv444p");
    const std::vector<AccessUnit> even = MakeStream(dir, 64, 48, "yuv420p");
    ASSERT_EQ(odd.size(), 2u);
    ASSERT_EQ(even.size(), 2u);
    struct Case
    {
        const char* name;
        const std::vector<AccessUnit>* stream;
        int width, height;  // output size; 0 x 0 keeps the decoded one
        bool encodes;
    };
    const Case cases[] = {
        {"odd decoded size kept", &odd, 0, 0, false},  {"odd output width", &even, 353, 288, false},
        {"odd output height", &even, 352, 287, false}, {"wider than 16384", &even, 16386, 16, false},
        {"even decoded size kept", &even, 0, 0, true}, {"the smallest", &even, 2, 2, true},
        {"16384 wide", &even, 16384, 16, true},
    };
    std::vector<char> out(4 << 20);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TranscodeConfig config;
        config.output.width = c.width;
        config.output.height = c.height;
        StreamTranscoder tc;
        ASSERT_EQ(tc.open(&config), 0);
        int encoded = 0;
        for (const AccessUnit& u : *c.stream)
        {
            int type = 0, len = 0;
            const int rc = tc.transcode(u.key ? 1 : 2, reinterpret_cast<const char*>(u.bytes.data()),
                                        static_cast<int>(u.bytes.size()), 0, &type, out.data(),
                                        static_cast<int>(out.size()), &len);
            EXPECT_EQ(rc, c.encodes ? 0 : -1);  // a failed set-up is not tried again
            encoded += len > 0;
        }
        EXPECT_EQ(encoded, c.encodes ? 2 : 0);
        tc.close();
    }
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a set-up left memory behind (see the leak report)";
#endif
}

// Pictures that are not 8-bit 4:2:0 are converted by the scaler like any other, not skipped:
// ffmpeg decodes every picture of the output, in 4:2:0, at the decoded size.
TEST(TranscoderLayouts, PicturesOfOtherLayoutsAreEncodedIn420)
{
    TempDir dir("transcoder_layouts");
    for (const char* pix_fmt : {"yuv422p", "yuv444p", "yuvj420p"})
    {
        SCOPED_TRACE(pix_fmt);
        const std::vector<AccessUnit> stream = MakeStream(dir, 64, 48, pix_fmt);
        ASSERT_EQ(stream.size(), 2u);
        TranscodeConfig config;
        config.output.width = 0;
        config.output.height = 0;
        StreamTranscoder tc;
        ASSERT_EQ(tc.open(&config), 0);
        std::string encoded;
        std::vector<char> out(4 << 20);
        for (const AccessUnit& u : stream)
        {
            int type = 0, len = 0;
            ASSERT_EQ(tc.transcode(u.key ? 1 : 2, reinterpret_cast<const char*>(u.bytes.data()),
                                   static_cast<int>(u.bytes.size()), 0, &type, out.data(), static_cast<int>(out.size()),
                                   &len),
                      0);
            encoded.append(out.data(), static_cast<size_t>(len > 0 ? len : 0));
        }
        tc.close();
        const std::string file = dir.file(std::string(pix_fmt) + "_out.h264");
        std::ofstream(file, std::ios::binary) << encoded;
        EXPECT_EQ(CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=pix_fmt,width,height,nb_read_frames -of csv=p=0 " +
                                ShellQuote(file)),
                  "64,48,yuv420p,2\n");
    }
}
