// Start-up steps BridgeHost shares with its failure path.
#pragma once

#include <string>

#include "Utils/PluginLoaderEx.h"

namespace host {

// Loads one plug-in; on failure prints "loaderEx.LoadPluginFiles: <name> fail----".
bool LoadPlugin(PluginLoaderEx& loader, const std::wstring& folder, const std::wstring& name);

// The start-up failure of this host: wait ten minutes (LUMENDECK_FAIL_WAIT_MS shortens it,
// for tests) and return -1.
int FailAfterWait();

}  // namespace host
