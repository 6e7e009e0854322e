/*
 * Turns a request path and Host header into a file name below a configured root. ChooseStaticFile
 * works on the text alone and opens nothing, while ExistsInsideRoot asks the file system, where a
 * link can lead out of the root. The choice carries its root beside the file, so the pair can go
 * to that second check.
 */
#include "StaticFiles.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "Utils/Configure.h"

StaticFileSettings StaticFileSettings::Read()
{
    Configure* c = Configure::instance();
    StaticFileSettings s;
    s.gzip = c->get_int("WWW", "gzip", 0);
    s.vhost = c->get_int("WWW", "vhost", 0);
    s.redirect = c->get_int("WWW", "redirect", 0);
    s.default_document = c->get_string("WWW", "default_document");
    s.www = c->get_string("PATH", "www");
    s.www_gzip = c->get_string("PATH", "www-gzip");
    return s;
}

namespace {

// A component of two dots between separators ("/" or "\").
bool HasDotDotComponent(const std::string& text)
{
    size_t start = 0;
    // Runs one step past the end so that the last component is tested too. In "a/../b" the
    // separator at index 4 closes the component that began at 2, which gives true; "a..b" has no
    // such component.
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i == text.size() || text[i] == '/' || text[i] == '\\')
        {
            if (i - start == 2 && text[start] == '.' && text[start + 1] == '.')
                return true;
            start = i + 1;
        }
    }
    return false;
}

bool IsPlainFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

bool ChooseStaticFile(const StaticFileSettings& settings, const std::string& path, const std::string& host,
                      StaticFileChoice* choice)
{
    std::string root = settings.gzip ? settings.www_gzip : settings.www;
    if (root.empty())
        return false;
    std::string under_root;
    if (settings.vhost)
    {
        std::string folder = host;
        size_t colon = folder.find(':');
        // For the host "example.com:8080" a vhost of 1 gives the folder "example.com", other
        // non-zero values give "example.com-8080".
        if (settings.vhost == 1)
        {
            if (colon != std::string::npos)
                folder = folder.substr(0, colon);
        }
        else if (colon != std::string::npos)
        {
            folder[colon] = '-';
        }
        if (!IsPlainFolderName(folder))
            return false;
        under_root = folder + "/";
    }
    choice->folder_path = !path.empty() && path.back() == '/';
    // A folder path serves the default document of the root, whatever folders it names.
    under_root += choice->folder_path ? settings.default_document : path;
    if (HasDotDotComponent(under_root) || under_root.find('\0') != std::string::npos)
        return false;
    choice->root = root;
    // No separator is added here: "/srv/www" and "/a.html" give "/srv/www/a.html". With vhost the
    // second part starts with the folder name, so the root itself has to end in a slash.
    choice->file = root + under_root;
    return true;
}

bool ExistsInsideRoot(const std::string& file, const std::string& root)
{
    struct stat st;
    if (stat(file.c_str(), &st) != 0)
        return false;
    char real_file[PATH_MAX];
    char real_root[PATH_MAX];
    if (!realpath(file.c_str(), real_file) || !realpath(root.c_str(), real_root))
        return false;
    std::string f = real_file;
    std::string r = real_root;
    if (f == r)
        return true;  // the root folder itself
    // Without the closing slash a root of "/srv/www" would also match "/srv/www2/a.html". The root
    // "/" already ends in one.
    if (r != "/")
        r += "/";
    return f.compare(0, r.size(), r) == 0;
}
