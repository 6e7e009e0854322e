// For tests of a source on both routes of MediaPipeline's player: the player made for a stream
// strategy, and the child stream processes this test process has. Header-only; needs the
// RemoteSessionSource test helpers (TestPeers.h) and MediaPipeline loaded from the stage.
#pragma once

#include <vector>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "TestPeers.h"

// Children named SourceProcessHost (the kernel keeps 15 characters of the name).
inline std::vector<ChildInfo> StreamProcesses()
{
    std::vector<ChildInfo> out;
    for (const ChildInfo& c : ChildrenOfThisProcess())
        if (c.name.rfind("SourceProcessHo", 0) == 0)
            out.push_back(c);
    return out;
}

inline XComPtr<Ix_CodecStreamPlayer> RoutedPlayer(int strategy, ICodecSink* sink)
{
    XComPtr<Ix_CodecStreamPlayer> p;
    p.create(ClassId(clsid::kCodecStreamPlayer));
    if (p)
    {
        p->set_stream_strategy(strategy);
        p->set_callback(sink);
    }
    return p;
}
