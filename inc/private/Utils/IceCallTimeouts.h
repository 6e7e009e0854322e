// Outgoing control calls never wait for ever: a communicator whose configuration file sets no
// (or no positive) invocation and connect time-out gets the system's own (docs/porting.md,
// "Ice settings"). For the processes whose every outgoing call is a control call.
#pragma once

#include <Ice/Properties.h>

namespace slice {

inline void BoundCallTimeouts(const Ice::PropertiesPtr& properties)
{
    if (properties->getPropertyAsIntWithDefault("Ice.Default.InvocationTimeout", -1) <= 0)
        properties->setProperty("Ice.Default.InvocationTimeout", "15000");
    if (properties->getPropertyAsIntWithDefault("Ice.Override.ConnectTimeout", -1) <= 0)
        properties->setProperty("Ice.Override.ConnectTimeout", "3000");
}

}  // namespace slice
