// A service that a host program runs: BrowserBridge's Cx_BrowserBridge is the one in this
// system. The host creates it by class id, calls run with its command line, then wait.
#pragma once

#include <cstdint>

#include "DadiveR3/Ix_Object.h"

class Ix_Service : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_Service)

    // Starts the service's threads and returns; 0 always.
    virtual int run(int argc, char** argv) = 0;
    // Kept for the slot order; does nothing and returns 0.
    virtual int reserved_option(int32_t value) = 0;
    // Blocks the calling thread for good (the service has no stop path).
    virtual int wait() = 0;
    // Kept for the slot order; does nothing and returns 0.
    virtual int reserved_idle() = 0;
};
