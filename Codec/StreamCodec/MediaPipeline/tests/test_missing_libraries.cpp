// MediaPipeline on a machine without the libraries it loads on first use. This program runs
// with LD_LIBRARY_PATH at a folder where libportaudio.so.2 and OpenCV's image codecs are files
// that do not load (so MediaPipelineOpenCv.so does not load either): the plug-in loads, every
// call that needs a missing library fails the way a missing device or font does (an error
// code and a log line), and everything else goes on working.
#include <dlfcn.h>

#include <string>
#include <vector>

#include "AnnexBReader.h"
#include "Codec/Ix_CodecStreamAudioInput.h"
#include "Codec/Ix_CodecStreamAudioOutput.h"
#include "Codec/Ix_CodecStreamFirstScreen.h"
#include "Codec/Ix_CodecStreamTranscoder.h"
#include "DadiveR3/ClassIds.h"
#include "MediaPipelineTestSupport.h"
#include "OpenCvLibraryAbi.h"
#include "PortAudioLibrary.h"

using namespace mptest;

namespace {

bool Loads(const char* library)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

std::vector<AccessUnit> Units(const std::string& file)
{
    return SplitAccessUnits(ReadFile(MediaPath(file)), CodecOfFileName(file));
}

class MissingLibraries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without the broken files in the way these tests would prove nothing.
        ASSERT_FALSE(Loads(LUMENDECK_PORTAUDIO_LIBRARY));
        ASSERT_FALSE(Loads(MP_BROKEN_OPENCV_LIBRARY));
        ASSERT_TRUE(LoadMediaPipeline());
        units = Units("h264_352.h264");
        ASSERT_FALSE(units.empty());
    }

    std::vector<AccessUnit> units;
};

}  // namespace

TEST_F(MissingLibraries, AudioObjectsWithoutPortAudioRefuseToOpen)
{
    StderrCapture capture;
    {
        XComPtr<Ix_CodecStreamAudioInput> input = Create<Ix_CodecStreamAudioInput>(clsid::kCodecStreamAudioInput);
        XComPtr<Ix_CodecStreamAudioOutput> output = Create<Ix_CodecStreamAudioOutput>(clsid::kCodecStreamAudioOutput);
        ASSERT_TRUE(input);
        ASSERT_TRUE(output);
        std::vector<std::string> names;
        EXPECT_EQ(input->list_devices(&names), 0);
        EXPECT_TRUE(names.empty());
        EXPECT_EQ(input->open_stream(kAudioCodecG711A, 16, 1, 8000, 320), -1);
        EXPECT_EQ(output->open_stream(kAudioCodecG711A, 16, 1, 8000, 320), -1);
        EXPECT_EQ(input->close_stream(), -1);
        EXPECT_EQ(output->close_stream(), -1);
        const char packet[160] = {};
        EXPECT_EQ(output->input_data(0, packet, 160, 0), 0) << "packets are taken as without a device";
    }
    const std::string log = capture.finish();
    EXPECT_EQ(Count(log, "Pa_Initialize fail:" LUMENDECK_PORTAUDIO_LIBRARY " is not loaded"), 2u) << log;
}

TEST_F(MissingLibraries, TheFirstScreenKeepsKeyPicturesButMakesNoJpeg)
{
    StderrCapture capture;
    XComPtr<Ix_CodecStreamFirstScreen> fs = Create<Ix_CodecStreamFirstScreen>(clsid::kCodecStreamFirstScreen);
    ASSERT_TRUE(fs);
    ASSERT_EQ(fs->open_stream(0, 0, 1 << 20), 0);
    int got = 0;
    ASSERT_EQ(fs->input_data(0, reinterpret_cast<const char*>(units[0].bytes.data()),
                             static_cast<int>(units[0].bytes.size()), 0, &got),
              0);
    EXPECT_EQ(got, 1);
    std::vector<char> jpeg(1 << 20);
    int len = 77;
    EXPECT_EQ(fs->snap("jpg", 90, jpeg.data(), static_cast<int>(jpeg.size()), &len), -1);
    EXPECT_EQ(fs->snap_scaled("jpg", 90, 176, 144, jpeg.data(), static_cast<int>(jpeg.size()), &len), -1);
    EXPECT_EQ(len, 77);
    const std::string log = capture.finish();
    EXPECT_GE(Count(log, "no JPEG without " LUMENDECK_OPENCV_LIBRARY), 2u) << log;
}

TEST_F(MissingLibraries, TheTranscoderEncodesEveryPictureWithoutTheText)
{
    StderrCapture capture;
    XComPtr<Ix_CodecStreamTranscoder> tc = Create<Ix_CodecStreamTranscoder>(clsid::kCodecStreamTranscoder);
    ASSERT_TRUE(tc);
    TranscodeConfig config;
    config.output.width = 352;
    config.output.height = 288;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    int colour[4] = {0, 0, 255, 0};
    EXPECT_EQ(tc->set_overlay(10, 60, "Camera 1", 0, 0.4, colour, 0, 1), 0);
    std::vector<char> out(4 << 20);
    int packets = 0;
    for (size_t i = 0; i < 12 && i < units.size(); ++i)
    {
        int type = 0, len = 0;
        EXPECT_EQ(tc->transcode(units[i].key ? 1 : 2, 0, reinterpret_cast<const char*>(units[i].bytes.data()),
                                static_cast<int>(units[i].bytes.size()), static_cast<int64_t>(i) * 40, &type,
                                out.data(), static_cast<int>(out.size()), &len),
                  0)
            << i;
        packets += len > 0;
    }
    EXPECT_EQ(packets, 12);
    EXPECT_EQ(tc->close_stream(), 0);
    const std::string log = capture.finish();
    EXPECT_EQ(Count(log, "no text without " LUMENDECK_OPENCV_LIBRARY), 1u) << log;
    EXPECT_EQ(Count(log, "pictures go out without text"), 1u) << log;
}
