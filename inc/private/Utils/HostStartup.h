// Start-up steps the host programs share.
#pragma once

#include <initializer_list>
#include <string>

#include "PluginLoaderEx.h"

namespace host {

// Preloads the library groups in the given order.
void PreloadLibraryGroups(std::initializer_list<const char*> groups);

// Loads one plug-in; on failure prints "loaderEx.LoadPluginFiles: <name> fail----".
bool LoadPlugin(PluginLoaderEx& loader, const std::wstring& folder, const std::wstring& name);

// The start-up failure of this host: wait ten minutes (LUMENDECK_FAIL_WAIT_MS shortens it,
// for tests) and return -1.
int FailAfterWait();

}  // namespace host
