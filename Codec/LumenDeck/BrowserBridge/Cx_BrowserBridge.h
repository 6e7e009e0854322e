// The browser-facing service: BridgeHost creates it by class id and runs it.
#pragma once

#include "Codec/Ix_Service.h"
#include "DadiveR3/Cx_Object.h"

class Cx_BrowserBridge : public Ix_Service
{
    X_CLASS_BEGIN(Cx_BrowserBridge)
        X_INTERFACE(Ix_Service)
    X_CLASS_END()

public:
    Cx_BrowserBridge() = default;
    ~Cx_BrowserBridge() override = default;

    // Prepares settings and log, fills the command table and starts both servers.
    int run(int argc, char** argv) override;
    int reserved_option(int32_t) override { return 0; }
    int wait() override;
    int reserved_idle() override { return 0; }
};
