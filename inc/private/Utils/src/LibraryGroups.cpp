#include "../LibraryGroups.h"

#include <unistd.h>

#include "../PathUtils.h"
#include "../Platform.h"
#include "../TextUtils.h"
#include "LibraryTables.h"

namespace {

const libtables::VendorRow* FindVendorRow(const std::vector<libtables::VendorRow>& rows, const std::string& key)
{
    for (const auto& row : rows)
        if (row.key == key)
            return &row;
    return nullptr;
}

std::vector<std::string> VendorPaths(const libtables::VendorRow* row, const std::string& folder)
{
    std::vector<std::string> paths;
    if (!row)
        return paths;
    const std::string base = InstallRoot() + ToSlashes(folder);
    for (const auto& lib : row->libraries)
        paths.push_back(os::LibraryFileName(base + ToSlashes(lib)));
    return paths;
}

// Loads a file that exists; a missing one is not an error.
bool TryLoad(const std::string& path)
{
    if (access(path.c_str(), F_OK) != 0)
        return false;
    return os::LoadLibrary(path) != nullptr;
}

int LoadVendorRow(const std::vector<libtables::VendorRow>& rows, const std::string& folder, const std::string& key)
{
    const libtables::VendorRow* row = FindVendorRow(rows, key);
    if (!row)
        return -1;
    std::vector<std::string> paths = VendorPaths(row, folder);
    for (size_t i = 0; i < paths.size(); ++i)
    {
        if (!TryLoad(paths[i]) && row->report_each_failure)
        {
            std::string name = row->libraries[i].substr(1);  // without the leading "\"
            os::DebugOutput(("load " + name + " fail.").c_str());
        }
    }
    return 0;
}

}  // namespace

std::vector<std::string> LibraryGroupPaths(const std::string& group)
{
    std::vector<std::string> paths;
    const std::string root = InstallRoot();
    for (const auto& row : libtables::Groups())
    {
        if (row.key != group)
            continue;
        for (const auto& lib : row.libraries)
            paths.push_back(os::LibraryFileName(root + "/3rdparty/" + group + "/" + lib));
    }
    return paths;
}

int LoadLibraryGroup(const std::string& group)
{
    DebugPrintf("load module:%s\n", group.c_str());
    // Absolute paths only: the working directory is left alone, since other threads may
    // rely on relative paths.
    for (const std::string& path : LibraryGroupPaths(group))
        TryLoad(path);
    return 0;
}

std::string ProgramLibraryPath(const std::string& name)
{
    return os::LibraryFileName(ProgramDir() + "/" + ToSlashes(StripDebugSuffix(name)));
}

int LoadProgramLibrary(const std::string& name)
{
    DebugPrintf("load_library:%s\n", name.c_str());
    std::string path = ProgramLibraryPath(name);
    std::string error;
    if (access(path.c_str(), F_OK) == 0 && !os::LoadLibrary(path, &error))
        DebugPrintf("load_library %s fail: %s\n", path.c_str(), error.c_str());
    return 0;
}

std::vector<std::string> VendorDecodePaths(const std::string& folder, const std::string& key)
{
    return VendorPaths(FindVendorRow(libtables::DecodeRows(), key), folder);
}

std::vector<std::string> VendorNetPaths(const std::string& folder, const std::string& key)
{
    return VendorPaths(FindVendorRow(libtables::NetRows(), key), folder);
}

int LoadVendorDecodeLibraries(const std::string& folder, const std::string& key)
{
    return LoadVendorRow(libtables::DecodeRows(), folder, key);
}

int LoadVendorNetLibraries(const std::string& folder, const std::string& key)
{
    return LoadVendorRow(libtables::NetRows(), folder, key);
}
