// How a GET on the command port picks the file it serves from the page's folders.
#pragma once

#include <string>

struct StaticFileSettings
{
    int gzip = 0;   // serve from www-gzip, with Content-Encoding: gzip
    int vhost = 0;  // 1: a folder per Host name; other non-zero: per Host name and port
    int redirect = 0;
    std::string default_document;
    std::string www;
    std::string www_gzip;

    // [WWW] gzip, vhost, redirect, default_document and [PATH] www, www-gzip.
    static StaticFileSettings Read();
};

struct StaticFileChoice
{
    std::string root;          // the folder the file must stay inside
    std::string file;          // the file name to open
    bool folder_path = false;  // the request path ended with "/"
};

// Chooses the file for `path` (the request target's path, not decoded) and the request's
// Host header. False when the request names something outside the root: a ".." component,
// a Host that is no plain folder name, or a root that is not set.
bool ChooseStaticFile(const StaticFileSettings& settings, const std::string& path, const std::string& host,
                      StaticFileChoice* choice);

// True when `file` exists and, with every link resolved, lies inside `root`.
bool ExistsInsideRoot(const std::string& file, const std::string& root);
