// The Ice communicator of BrowserBridge's outgoing Ice calls (the record query). Made on
// first use with the parent settings every process of the system uses (docs/porting.md, "Ice
// settings"): bounded connect and invocation times, no string converter. Null when Ice cannot
// start; the callers then fail their call.
#pragma once

#include <Ice/Communicator.h>

Ice::CommunicatorPtr IceClientCommunicator();
