// The test source plug-in FakeSource: a stream source (protocol 29901, which no real plug-in
// uses) that replays an elementary stream file named by the request's url as a source would
// (StreamHeader1 first, then one access unit per packet with FrameInfo), and writes every call
// it gets into a journal that tests read through Cx_FakeSourceJournal.
//
// Behaviour a test can choose:
//   url "<file>.h264|.h265|.hevc|.m4v"  the file to replay; a url ending in "fail" makes the
//                                       opening call return -3 without delivery
//   url "<file>#header=<mode>"          the header differs: "short" (one byte less), "forged"
//                                       (its magic altered) or "none" (no header at all)
//   set_parameter("pace_ms", n)         wait n ms between frames (default 0)
//   set_parameter("frame_rate", n)      FrameInfo frame rate (default 25)
// Frames carry source timestamps 0, 40, 80 ... (ms). Every other operation returns a value of
// its own (see FakeSource.cpp) so that forwarding can be checked.
#pragma once

#include <string>
#include <vector>

#include "DadiveR3/Ix_Object.h"

#define FAKE_SOURCE_CLSID "{5E0C1D7A-3B92-4F6B-9A41-2C7D8E0F1A29}"
#define FAKE_SOURCE_JOURNAL_CLSID "{7B4E2F10-8C3D-4A5E-B6F7-0D1C2E3F4A5B}"
enum { FAKE_SOURCE_PROTOCOL = 29901 };

class Ix_FakeSourceJournal : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_FakeSourceJournal)
    // One line per call, "#<source number> <operation> <arguments>", in call order.
    virtual std::vector<std::string> entries() = 0;
    // Forgets the lines and the delivery count.
    virtual void clear() = 0;
    // Packets delivered since the last clear by all sources (header included).
    virtual int delivered() = 0;
};
