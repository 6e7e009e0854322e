// What PipelineProbe plays: the stream request (from config/probe.ini, overridden by the
// command line) and how long to run.
#pragma once

#include <string>

#include "Utils/StreamRecords.h"

struct ProbeOptions
{
    StreamOpenParam request;
    int stream_strategy = 0;  // direct: no child stream process
    int seconds = -1;         // run time; negative runs until the process is ended
    bool record = true;       // "test.mpeg" and "test.zq"
    std::string record_dir;   // their folder; empty is the working folder
    std::string dump_stream;  // file for the received packets (header excluded), or empty
    std::string dump_pictures;  // file for the decoded I420 pictures, or empty
};

// Fills `options` from the settings file and the command line. On a usage error returns false
// with the reason in `error`.
bool ParseProbeOptions(int argc, char** argv, ProbeOptions* options, std::string* error);

const char* ProbeUsage();
