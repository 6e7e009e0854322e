// The devices an SDK stand-in simulates, read from a JSON file: the file $LUMENDECK_DEVICE_SIM
// names, else devices.json next to the stand-in library (shipped with no device in it).
//
//   {"call_log": "calls.log",
//    "devices": [{"vendor": "hikvision", "address": "127.0.0.1", "port": 8000,
//                 "user": "admin", "password": "...", "start_channel": 1,
//                 "busy": false, "search_busy_polls": 0, "search_exception_after": -1,
//                 "search_unknown_after": -1, "search_endless": false, "gone_after_frames": 0,
//                 "channels": [{"channel": 1, "main": "live.h264", "sub": "sub.h264", "fps": 25,
//                               "recordings": [{"start": "2020-06-01 10:00:00",
//                                               "end": "2020-06-01 11:00:00",
//                                               "file": "rec.h264", "name": "rec-1", "type": 1}]}]}]}
//
// Relative paths are relative to the file's folder. Clips are raw H.264 (.h264, .264) or H.265
// (.h265, .265, .hevc) elementary streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace devsim {

struct Recording
{
    std::string start_text;
    std::string end_text;
    int64_t start_s = 0;  // local seconds since the epoch
    int64_t end_s = 0;
    std::string file;  // the clip that plays for the recording
    std::string name;
    int type = 0;
    int64_t size = 0;  // the clip's size when not given
};

struct Channel
{
    int number = 1;  // counted from 1, as the request's channel
    std::string main_clip;
    std::string sub_clip;
    double fps = 25;
    std::vector<Recording> recordings;
};

struct Device
{
    std::string vendor;  // "hikvision" or "dahua"
    std::string address;
    int port = 0;
    std::string user;
    std::string password;
    int start_channel = 1;        // the first SDK channel number (Hikvision)
    bool busy = false;            // every login is refused: no free session
    int search_busy_polls = 0;    // "still searching" answers before the results; -1: always
    int search_exception_after = -1;  // a search fails after this many results; -1: never
    int search_unknown_after = -1;    // a search answers a code of no meaning after this many results
    bool search_endless = false;      // a search never runs out of results
    int gone_after_frames = 0;    // > 0: the device drops off the network after that many live frames

    std::vector<Channel> channels;

    const Channel* channel(int number) const;
};

struct Config
{
    std::string call_log;  // empty: no log
    std::vector<Device> devices;
};

// The file this library reads: $LUMENDECK_DEVICE_SIM, else devices.json in the folder of the
// library that holds `anchor` (any function of it).
std::string ConfigPath(const void* anchor);

// Reads the file; an absent file is an empty configuration. False (and `error`) when the file
// is there but not a configuration.
bool LoadConfig(const std::string& path, Config* out, std::string* error);

}  // namespace devsim
