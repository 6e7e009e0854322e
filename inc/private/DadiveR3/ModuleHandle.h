// The calling module's own handle: the plug-in's base address inside a plug-in, null in a host.
#pragma once

#include "XPlatform.h"

HMODULE xModuleHandle();
