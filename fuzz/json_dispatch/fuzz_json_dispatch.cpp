// Fuzz target: the first byte picks one of the command table's names, the rest is the body
// the page posts. The command goes through the session factory and its handler as the
// command port dispatches it; the reply must be JSON naming the command (or absent for the
// commands that answer nothing). Snapshots land in a folder of their own, emptied after
// every input.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <ace/Log_Msg.h>
#include <json/json.h>

#include "LogRedact.h"
#include "RegistryDouble.h"
#include "Utils/Configure.h"
#include "Utils/TextUtils.h"
#include "session/ReplyCarrier.h"
#include "session/Session_Factory.h"

namespace {

const char* const kNames[] = {
    "live", "decoder", "set_config", "get_config", "real_play", "real_stop", "real_frame", "real_resize",
    "real_ptz_control", "real_snap", "real_metadata", "record_query", "record_play", "record_stop", "record_frame",
    "record_pause", "record_resume", "record_playtime", "record_set_abstime", "record_get_abstime",
    "record_set_pos", "record_get_pos", "record_set_rate", "record_snap", "record_metadata", "download_start",
    "download_stop", "download_status", "version", "talkback_start", "talkback_stop", "talkback_heartbeat",
};
const size_t kNameCount = sizeof(kNames) / sizeof(kNames[0]);

std::string g_snapshots;

void EmptySnapshots()
{
    DIR* dir = opendir(g_snapshots.c_str());
    if (!dir)
        return;
    while (struct dirent* e = readdir(dir))
    {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            unlink((g_snapshots + "/" + name).c_str());
    }
    closedir(dir);
}

// Dispatches one command as the command port does and checks the shape of its reply.
void Dispatch(const std::string& name, const std::string& body)
{
    ISession* session = nullptr;
    int type = 0;
    if (Session_Factory::instance()->find(name, &session, &type) != 0)
        abort();  // every name above is registered
    if (type != SESSION_TYPE_COMMAND)
        return;  // the port answers these as unknown commands
    std::string text = Utf8ToSystem(body);
    RedactJsonForLog(text);
    ReplyCarrier carrier;
    session->handle_command(name, text, carrier);
    const std::string& reply = carrier.reply_text();
    if (reply.empty())
        return;
    Json::Value parsed;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(reply.data(), reply.data() + reply.size(), &parsed, &errors) || !parsed.isObject() ||
        parsed["method"].asString() != name || !parsed["error"].isInt())
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ACE_LOG_MSG->priority_mask(0, ACE_Log_Msg::PROCESS);
    char dir[] = "/tmp/fuzz_dispatch_XXXXXX";
    if (!mkdtemp(dir))
        abort();
    g_snapshots = dir;
    std::atexit([] {
        EmptySnapshots();
        rmdir(g_snapshots.c_str());
    });
    Configure::instance()->set_string("FILES", "snapshot_root", g_snapshots.c_str());
    Configure::instance()->set_string("FILES", "download_root", g_snapshots.c_str());
    // talkback_start asks its management server over HTTP: a proxy that refuses at once
    // keeps every such query on this machine and short.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    setenv("https_proxy", "http://127.0.0.1:9", 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    Session_Factory::instance()->init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ResetRegistryDouble();
    const std::string name = kNames[data[0] % kNameCount];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    // A session first, so the per-session commands can find one ("session-1").
    Dispatch("real_play", "{\"protocol\": 20002, \"url\": \"rtsp://127.0.0.1/live\"}");
    Dispatch(name, body);
    EmptySnapshots();
    return 0;
}
