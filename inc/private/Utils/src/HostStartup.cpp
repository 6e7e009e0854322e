#include "../HostStartup.h"

#include <cstdio>
#include <cstdlib>

#include "../LibraryGroups.h"
#include "../Platform.h"
#include "../TextUtils.h"

namespace host {

void PreloadLibraryGroups(std::initializer_list<const char*> groups)
{
    for (const char* group : groups)
        LoadLibraryGroup(group);
}

bool LoadPlugin(PluginLoaderEx& loader, const std::wstring& folder, const std::wstring& name)
{
    if (loader.LoadPluginFiles(folder, name, 0, 1) > 0)
        return true;
    std::printf("loaderEx.LoadPluginFiles: %s fail----\n", ToNarrow(name).c_str());
    std::fflush(stdout);
    return false;
}

int FailAfterWait()
{
    unsigned wait_ms = 600000;
    if (const char* v = std::getenv("LUMENDECK_FAIL_WAIT_MS"))
        wait_ms = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    os::Sleep(wait_ms);
    return -1;
}

}  // namespace host
