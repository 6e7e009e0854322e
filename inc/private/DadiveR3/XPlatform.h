// Basic platform types shared by the plug-in glue, the hosts and the plug-in manager.
#pragma once

#include <cstdint>

// A module handle is the base address of a loaded shared object (see docs/porting.md).
typedef void* HMODULE;

// Symbols every plug-in exports; all others stay hidden (-fvisibility=hidden + version script).
#define X_EXPORT_C extern "C" __attribute__((visibility("default")))
#define X_EXPORT_CLASS __attribute__((visibility("default")))
