// A stream player from the staged MediaPipeline, aimed at the fake source.
#pragma once

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/ClassIds.h"
#include "MediaPipelineTestSupport.h"

namespace mptest {

class PlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadMediaPipeline());
        if (XComPtr<Ix_FakeSourceJournal> journal = Journal())
            journal->clear();  // an earlier test of this process used the fake source
        player = Create<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
        ASSERT_TRUE(player);
        player->set_stream_strategy(STREAM_STRATEGY_DIRECT);
        player->set_callback(&sink);
        request.protocol = FAKE_SOURCE_PROTOCOL;
        request.ipaddr = "127.0.0.1";
        request.port = 8000;
        request.chann_sn = "sn-1";
        request.url = MediaPath("h264_352.h264");
        range.start_time = "2020-07-21 10:00:00";
        range.end_time = "2020-07-21 11:00:00";
    }

    void TearDown() override
    {
        player.release();  // ends the source's delivery before the sink goes
    }

    // Journal lines of the fake source, without their "#<source number> " prefix.
    static std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        XComPtr<Ix_FakeSourceJournal> j = Journal();
        if (!j)
            return calls;
        for (const std::string& line : j->entries())
            calls.push_back(line.substr(line.find(' ') + 1));
        return calls;
    }

    RecordingSink sink;
    XComPtr<Ix_CodecStreamPlayer> player;
    StreamOpenParam request;
    RecordQueryParam range;
};

}  // namespace mptest
