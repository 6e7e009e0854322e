// The service of the child stream process: SourceProcessHost creates it by class id, calls
// start with its command line, then wait. The slot order is shared by the host and the
// plug-in, so new operations may only ever be appended.
#pragma once

#include <cstdint>

#include "DadiveR3/Ix_Object.h"

class Ix_StreamProtocolService : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_StreamProtocolService)

    // argv[1] is the local port to serve on. 0 when serving has begun; -1 when the command
    // line is unusable (nothing was started, the host ends at once).
    virtual int start(int argc, char** argv) = 0;
    // Kept for the slot order; does nothing and returns 0.
    virtual int reserved_option(int32_t value) = 0;
    // Blocks the calling thread for good; the service ends the process itself.
    virtual int wait() = 0;
    // Kept for the slot order; does nothing and returns 0.
    virtual int reserved_idle() = 0;
};
