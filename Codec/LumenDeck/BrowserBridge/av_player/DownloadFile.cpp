/*
 * Checks the extension of a download's name first and only then lets the path policy open the
 * file; a refusal at either step returns -1 with the reason in *why.
 */
#include "DownloadFile.h"

#include <cctype>

#include "Utils/PathPolicy.h"

namespace download_file {

namespace {
const char* const kContainers[] = {".mp4", ".flv", ".mpeg", ".h264"};
}  // namespace

bool IsContainerName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // In a.b/clip the dot is at 1 and the name starts at 4, so the dot belongs to a directory; in
    // a/.mp4 both are 2.
    if (dot == std::string::npos || dot <= name)
        return false;  // no extension, or a name that is only one
    std::string ext = path.substr(dot);
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* container : kContainers)
        if (ext == container)
            return true;
    return false;
}

int OpenBelow(const std::string& root, const std::string& path, std::string* why)
{
    if (path.empty())
    {
        *why = "no file name";
        return -1;
    }
    if (!IsContainerName(path))
    {
        *why = "not a .mp4, .flv, .mpeg or .h264 name";
        return -1;
    }
    return path_policy::OpenBelowRoot(root, path, why);
}

int Open(const std::string& path, std::string* why)
{
    return OpenBelow(path_policy::DownloadRoot(), path, why);
}

}  // namespace download_file
