// The audio input and output classes of the staged MediaPipeline on a sound device without
// hardware (the paced file device of tests/plugins): a tone captured comes out of the sink
// as A-law frames at its frequency and level, A-law packets given to the output are played
// at theirs, and without any device both objects refuse to open.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "Codec/Ix_CodecStreamAudioInput.h"
#include "Codec/Ix_CodecStreamAudioOutput.h"
#include "DadiveR3/ClassIds.h"
#include "G711Alaw.h"
#include "MediaPipelineTestSupport.h"
#include "TestSupport.h"

using namespace audiotest;
using namespace mptest;

namespace {

const int kRate = 8000;
const int kFrames = 320;  // the talkback's buffer: 40 ms

struct CapturedFrame
{
    int kind;
    int frame_type;
    std::vector<uint8_t> codes;
    std::thread::id thread;
};

class CaptureSink : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override
    {
        if (block_first_ms > 0 && frames_.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(block_first_ms));
        CapturedFrame f{kind, info ? info->frame_type : -1, std::vector<uint8_t>(data, data + len),
                        std::this_thread::get_id()};
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.push_back(std::move(f));
        return 0;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_.size();
    }
    std::vector<CapturedFrame> frames()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return frames_;
    }
    int block_first_ms = 0;

private:
    std::mutex mutex_;
    std::vector<CapturedFrame> frames_;
};

class AudioDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadMediaPipeline());
        setenv("JACK_NO_START_SERVER", "1", 1);
    }
    TempDir dir{"audio_devices"};
};

}  // namespace

TEST_F(AudioDeviceTest, CaptureHandsOnA320ByteALawFramePer40MsOfTheTone)
{
    const std::vector<int16_t> tone = Tone(1000, 3.0, 0.5);
    ASSERT_TRUE(WriteRaw(dir.file("in.raw"), tone));
    ASSERT_TRUE(UsePacedDevice(dir.file("asound.conf"), dir.file("in.raw"), dir.file("played.raw")));

    XComPtr<Ix_CodecStreamAudioInput> input = Create<Ix_CodecStreamAudioInput>(clsid::kCodecStreamAudioInput);
    ASSERT_TRUE(input);
    std::vector<std::string> names;
    EXPECT_EQ(input->list_devices(&names), 0);
    EXPECT_NE(std::find(names.begin(), names.end(), "default"), names.end());
    CaptureSink sink;
    input->set_callback(&sink);
    ASSERT_EQ(input->open_stream(kAudioCodecG711A, 16, 1, kRate, kFrames), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.count() >= 50; }, 10000));
    EXPECT_EQ(input->close_stream(), 0);
    EXPECT_EQ(input->close_stream(), -1);

    std::vector<int16_t> decoded;
    for (const CapturedFrame& f : sink.frames())
    {
        EXPECT_EQ(f.kind, 0);
        EXPECT_EQ(f.frame_type, 10);
        EXPECT_EQ(f.codes.size(), 320u);
        for (uint8_t c : f.codes)
            decoded.push_back(g711::AlawDecode(c));
        EXPECT_EQ(f.thread, sink.frames()[0].thread);  // one delivery thread
    }
    EXPECT_NE(sink.frames()[0].thread, std::this_thread::get_id());
    ASSERT_GE(decoded.size(), 16000u);
    EXPECT_NEAR(RmsDb(decoded, 0, 16000), RmsDb(tone), 1.0);
    EXPECT_GT(PowerShareAt(decoded, 1000, 0, 16000), 0.95);
}

TEST_F(AudioDeviceTest, ASlowSinkDoesNotHoldUpTheDevice)
{
    // 997 Hz: no two 40 ms frames alike, so a lost frame shows.
    const std::vector<int16_t> tone = Tone(997, 5.0, 0.5);
    ASSERT_TRUE(WriteRaw(dir.file("in.raw"), tone));
    ASSERT_TRUE(UsePacedDevice(dir.file("asound.conf"), dir.file("in.raw"), dir.file("played.raw")));
    XComPtr<Ix_CodecStreamAudioInput> input = Create<Ix_CodecStreamAudioInput>(clsid::kCodecStreamAudioInput);
    ASSERT_TRUE(input);
    CaptureSink sink;
    sink.block_first_ms = 400;  // shorter than the queue (16 frames, 640 ms)
    input->set_callback(&sink);
    ASSERT_EQ(input->open_stream(kAudioCodecG711A, 16, 1, kRate, kFrames), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink.count() >= 40; }, 10000));
    input->close_stream();
    // The device kept its pace while the sink was stuck: the frames of those 400 ms waited in
    // the queue, so what reached the sink is the microphone's sound without a gap, sample for
    // sample (a device held up by its callback loses samples to an overrun).
    std::vector<uint8_t> captured;
    for (const CapturedFrame& f : sink.frames())
        captured.insert(captured.end(), f.codes.begin(), f.codes.end());
    std::vector<uint8_t> expected(tone.size());
    g711::AlawEncodeBuffer(tone.data(), tone.size(), expected.data());
    ASSERT_GE(captured.size(), 40u * 320);
    EXPECT_TRUE(std::equal(captured.begin(), captured.begin() + 40 * 320, expected.begin()));
}

TEST_F(AudioDeviceTest, PlaybackPlaysTheDecodedPacketsAndSilenceWhenStarved)
{
    ASSERT_TRUE(WriteRaw(dir.file("in.raw"), Tone(1000, 0.1, 0.0)));
    ASSERT_TRUE(UsePacedDevice(dir.file("asound.conf"), dir.file("in.raw"), dir.file("played.raw")));
    const std::vector<int16_t> tone = Tone(1000, 1.0, 0.5);
    std::vector<uint8_t> codes(tone.size());
    g711::AlawEncodeBuffer(tone.data(), tone.size(), codes.data());
    {
        XComPtr<Ix_CodecStreamAudioOutput> output = Create<Ix_CodecStreamAudioOutput>(clsid::kCodecStreamAudioOutput);
        ASSERT_TRUE(output);
        // One second of tone in 20 ms packets, buffered before the device starts.
        for (size_t i = 0; i < codes.size(); i += 160)
            ASSERT_EQ(output->input_data(0, reinterpret_cast<const char*>(codes.data() + i), 160, 0), 0);
        ASSERT_EQ(output->open_stream(kAudioCodecG711A, 16, 1, kRate, kFrames), 0);
        // One second of tone, then half a second of starved (silent) playback.
        ASSERT_TRUE(WaitUntil([&] { return ReadRaw(dir.file("played.raw")).size() >= 12000; }, 10000));
        EXPECT_EQ(output->close_stream(), 0);
        EXPECT_EQ(output->close_stream(), -1);
    }
    const std::vector<int16_t> played = ReadRaw(dir.file("played.raw"));
    const size_t start = FirstLoud(played);
    ASSERT_LT(start, 2000u);
    EXPECT_NEAR(RmsDb(played, start + 80, 7600), RmsDb(tone), 1.0);
    EXPECT_GT(PowerShareAt(played, 1000, start + 80, 7600), 0.95);
    EXPECT_LT(RmsDb(played, start + 8000 + 80, 2000), -80.0);
}

TEST_F(AudioDeviceTest, WithoutASoundDeviceNeitherObjectOpens)
{
    ASSERT_TRUE(UseNoDevice(dir.file("asound.conf")));
    XComPtr<Ix_CodecStreamAudioInput> input = Create<Ix_CodecStreamAudioInput>(clsid::kCodecStreamAudioInput);
    XComPtr<Ix_CodecStreamAudioOutput> output = Create<Ix_CodecStreamAudioOutput>(clsid::kCodecStreamAudioOutput);
    ASSERT_TRUE(input);
    ASSERT_TRUE(output);
    CaptureSink sink;
    input->set_callback(&sink);
    EXPECT_EQ(input->open_stream(kAudioCodecG711A, 16, 1, kRate, kFrames), -1);
    EXPECT_EQ(output->open_stream(kAudioCodecG711A, 16, 1, kRate, kFrames), -1);
    EXPECT_EQ(input->close_stream(), -1);
    EXPECT_EQ(output->close_stream(), -1);
    // Packets are still taken (and dropped once the buffer is full): callers need not care.
    const char packet[160] = {};
    EXPECT_EQ(output->input_data(0, packet, 160, 0), 0);
}
