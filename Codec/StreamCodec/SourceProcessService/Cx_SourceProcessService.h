// The service object of the child stream process: opens the process log, creates the one
// stream (and its watchdog) and serves SessionVideoV2 on 127.0.0.1 at the port of argv[1].
#pragma once

#include "Codec/Ix_StreamProtocolService.h"
#include "DadiveR3/Cx_Object.h"

class Cx_SourceProcessService : public Ix_StreamProtocolService
{
    X_CLASS_BEGIN(Cx_SourceProcessService)
        X_INTERFACE(Ix_StreamProtocolService)
    X_CLASS_END()

protected:
    Cx_SourceProcessService() = default;
    ~Cx_SourceProcessService() override = default;

public:
    int start(int argc, char** argv) override;
    int reserved_option(int32_t value) override;
    int wait() override;
    int reserved_idle() override;
};
