// Preloading of library groups (<root>/3rdparty/<group>/) and vendor SDK libraries.
// Missing files are skipped silently: on Linux the libraries normally come from the
// system through each plug-in's own dependencies, and 3rdparty/ ships empty.
#pragma once

#include <string>
#include <vector>

int LoadLibraryGroup(const std::string& group);                                // always 0
int LoadProgramLibrary(const std::string& name);                               // always 0
int LoadVendorDecodeLibraries(const std::string& folder, const std::string& key);  // 0 or -1
int LoadVendorNetLibraries(const std::string& folder, const std::string& key);     // 0 or -1

// The absolute paths each call tries, in order (empty for an unknown key).
std::vector<std::string> LibraryGroupPaths(const std::string& group);
std::vector<std::string> VendorDecodePaths(const std::string& folder, const std::string& key);
std::vector<std::string> VendorNetPaths(const std::string& folder, const std::string& key);
std::string ProgramLibraryPath(const std::string& name);
