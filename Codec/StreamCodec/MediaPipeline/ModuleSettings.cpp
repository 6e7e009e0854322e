#include "ModuleSettings.h"

#include <cstdlib>
#include <mutex>

#include "DadiveR3/ModuleHandle.h"
#include "Utils/Configure.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"

std::string MediaPipelineSettingsFile()
{
    const char* override_path = std::getenv("LUMENDECK_MEDIAPIPELINE_INI");
    if (override_path && *override_path)
        return override_path;
    return PathAppend(RemoveFileSpec(os::ModuleFileName(xModuleHandle())), "config/configure.ini");
}

namespace {

Configure* Settings()
{
    static std::once_flag pointed;
    std::call_once(pointed, [] { Configure::instance()->set_file(MediaPipelineSettingsFile().c_str()); });
    return Configure::instance();
}

}  // namespace

int MediaPipelineSetting(const char* key, int default_value)
{
    return Settings()->get_int("SETTING", key, default_value);
}

std::string MediaPipelineTextSetting(const char* key)
{
    return Settings()->get_string("SETTING", key);
}
