// Loads the plug-in manager and the test plug-ins from the staged install tree once per
// test process.
#pragma once

#include <string>

#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

inline PluginLoaderEx& StagedLoader()
{
    static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
    return loader;
}

inline const char* kTestPluginFolder = "/private/Codec/Test/TestPlugins";
