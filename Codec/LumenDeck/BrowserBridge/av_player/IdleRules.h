// The idle rules of the housekeeping: a session nobody asks for (no frame request, no reuse)
// is stopped after 5 s and forgotten after 60 s. A download that plays is watched by its own
// player, which ends its session itself; a download that ended keeps its entry for a minute.
#pragma once

#include <cstdint>

#include "AVPlayerProxy.h"

namespace idle_rules {

enum
{
    kStopAfterMs = 5000,    // idle more than this: the session is stopped
    kEraseAfterMs = 60000,  // idle more than this: the entry is forgotten
};

inline SweepVerdict Judge(int kind, bool plays, uint64_t idle_ms)
{
    if (kind == PLAYER_KIND_DOWNLOAD && plays)
        return kKeepEntry;
    if (idle_ms > kEraseAfterMs)
        return kEraseEntry;
    if (idle_ms > kStopAfterMs && plays)
        return kStopEntry;
    return kKeepEntry;
}

}  // namespace idle_rules
