// Which file-decode adapter reads a file: the file id the file player takes.
#pragma once

#include <string>

#include "MediaFileKitApi.h"

class MEDIAFILEKIT_API FileAnalyzeStrategy
{
public:
    // 1, the FFmpeg adapter, whatever the file.
    static int analyze(std::string path, int reserved);
};
