/*
 * Finds and reads the JSON description of the simulated devices. ConfigPath picks the file;
 * LoadConfig parses it and fills a Config from devices down to channels and recordings, with
 * defaults for optional keys. Paths in it are resolved against the file's own folder, so a
 * configuration can be moved together with its clips. A value of the wrong type makes JsonCpp
 * throw, which LoadConfig turns into an error and an empty Config.
 */
#include "SimConfig.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <json/json.h>

#include "DeviceSource/DeviceTime.h"

namespace devsim {

namespace {

std::string FolderOf(const std::string& path)
{
    // "a/devices.json" gives "a" and a bare name gives ".". For "/devices.json" the result is
    // empty, which still works because the callers add the slash.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Resolve(const std::string& folder, const std::string& path)
{
    // An empty path stays empty, as later code tests for that to see that no sub clip or log was
    // given.
    if (path.empty() || path[0] == '/')
        return path;
    return folder + "/" + path;
}

int64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool ReadRecording(const Json::Value& v, const std::string& folder, Recording* r, std::string* error)
{
    r->start_text = v.get("start", "").asString();
    r->end_text = v.get("end", "").asString();
    DeviceTime start, end;
    if (!ParseDeviceTime(r->start_text, &start) || !ParseDeviceTime(r->end_text, &end))
    {
        *error = "recording times must read YYYY-MM-DD hh:mm:ss";
        return false;
    }
    r->start_s = LocalSeconds(start);
    r->end_s = LocalSeconds(end);
    r->file = Resolve(folder, v.get("file", "").asString());
    // The default name is the part after the last slash; for an empty file npos + 1 wraps to 0 and
    // the name is empty too.
    r->name = v.get("name", r->file.substr(r->file.find_last_of('/') + 1)).asString();
    r->type = v.get("type", 0).asInt();
    // Without a size the clip file is measured; when stat fails it counts as 0.
    r->size = v.isMember("size") ? v["size"].asInt64() : FileSize(r->file);
    return true;
}

}  // namespace

// The first entry wins when a number is given twice. The pointer is into this device's own list,
// so it lasts no longer than the device.
const Channel* Device::channel(int number) const
{
    for (const Channel& c : channels)
        if (c.number == number)
            return &c;
    return nullptr;
}

std::string ConfigPath(const void* anchor)
{
    const char* env = std::getenv("LUMENDECK_DEVICE_SIM");
    // A variable set to nothing counts as not set.
    if (env && *env)
        return env;
    Dl_info info;
    // dladdr names the library that holds the anchor: for /opt/sim/lib.so the file is
    // /opt/sim/devices.json.
    if (dladdr(anchor, &info) && info.dli_fname)
        return FolderOf(info.dli_fname) + "/devices.json";
    return "devices.json";
}

bool LoadConfig(const std::string& path, Config* out, std::string* error)
{
    *out = Config();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return true;
    std::stringstream text;
    text << in.rdbuf();
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string parse_error;
    std::istringstream stream(text.str());
    // Valid JSON that is not an object, such as a list, is refused as well.
    if (!Json::parseFromStream(builder, stream, &root, &parse_error) || !root.isObject())
    {
        *error = path + ": " + parse_error;
        return false;
    }
    const std::string folder = FolderOf(path);
    try
    {
        if (root.isMember("call_log"))
            out->call_log = Resolve(folder, root["call_log"].asString());
        for (const Json::Value& d : root.get("devices", Json::Value(Json::arrayValue)))
        {
            Device dev;
            dev.vendor = d.get("vendor", "").asString();
            dev.address = d.get("address", "").asString();
            dev.port = d.get("port", 0).asInt();
            dev.user = d.get("user", "").asString();
            dev.password = d.get("password", "").asString();
            dev.start_channel = d.get("start_channel", 1).asInt();
            dev.busy = d.get("busy", false).asBool();
            dev.search_busy_polls = d.get("search_busy_polls", 0).asInt();
            dev.search_exception_after = d.get("search_exception_after", -1).asInt();
            dev.search_unknown_after = d.get("search_unknown_after", -1).asInt();
            dev.search_endless = d.get("search_endless", false).asBool();
            dev.gone_after_frames = d.get("gone_after_frames", 0).asInt();
            for (const Json::Value& c : d.get("channels", Json::Value(Json::arrayValue)))
            {
                Channel ch;
                ch.number = c.get("channel", 1).asInt();
                ch.main_clip = Resolve(folder, c.get("main", "").asString());
                ch.sub_clip = Resolve(folder, c.get("sub", "").asString());
                ch.fps = c.get("fps", 25).asDouble();
                // Frame times are computed by dividing by the rate, so 0 or less, like anything
                // above 240, becomes 25.
                if (ch.fps <= 0 || ch.fps > 240)
                    ch.fps = 25;
                for (const Json::Value& r : c.get("recordings", Json::Value(Json::arrayValue)))
                {
                    Recording rec;
                    if (!ReadRecording(r, folder, &rec, error))
                        return false;
                    ch.recordings.push_back(rec);
                }
                dev.channels.push_back(ch);
            }
            out->devices.push_back(dev);
        }
    }
    catch (const std::exception& e)
    {
        *error = path + ": " + e.what();
        *out = Config();
        return false;
    }
    return true;
}

}  // namespace devsim
