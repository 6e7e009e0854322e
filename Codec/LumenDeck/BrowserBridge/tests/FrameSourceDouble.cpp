// A frame source plug-in for tests and benchmarks: serves made-up sessions to the frame
// port in place of the player registry. The session id says what the session does:
//
//   <kind>[:key=value,...]   kind: live (1), rec (2), dl (3)
//     frames=N   the session ends after N pictures (default: never)
//     fps=F      at most F pictures a second (default: as fast as asked)
//     grow=K     after K pictures the session's size doubles (another page resized it)
//     huge=K     after K pictures the session's size becomes 100000 x 100000
//     idle=1     never a new picture
//     length=L   recording length reported for rec sessions (default 3600)
//
// Picture bytes: every byte is seq & 0xff, except the first 8 bytes, which hold seq as a
// little-endian int64 (when the picture has room for them).
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "DadiveR3/Cx_Object.h"
#include "DadiveR3/XModuleMacros.h"
#include "av_player/Ix_FrameSource.h"

namespace {

const char* const kFrameSourceDoubleClsid = "{7A3F0C52-6E1B-4D8A-9F27-3B5C8E1D4A60}";

struct Session
{
    int kind = 0;
    int width = 704;
    int height = 576;
    int seq = 0;
    long long frames = -1;
    int fps = 0;
    int grow = -1;
    int huge = -1;
    bool idle = false;
    int length = 3600;
    bool ended = false;
    int64_t next_due_ms = 0;
};

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// False when the id is not of the grammar above.
bool ParseSession(const std::string& id, Session* s)
{
    std::string kind = id.substr(0, id.find(':'));
    if (kind == "live")
        s->kind = 1;
    else if (kind == "rec")
        s->kind = 2;
    else if (kind == "dl")
        s->kind = 3;
    else
        return false;
    size_t pos = id.find(':');
    while (pos != std::string::npos)
    {
        size_t start = pos + 1;
        pos = id.find(',', start);
        std::string pair = id.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
        size_t eq = pair.find('=');
        if (eq == std::string::npos)
            return false;
        std::string key = pair.substr(0, eq);
        long long value = std::atoll(pair.c_str() + eq + 1);
        if (key == "frames")
            s->frames = value;
        else if (key == "fps")
            s->fps = static_cast<int>(value);
        else if (key == "grow")
            s->grow = static_cast<int>(value);
        else if (key == "huge")
            s->huge = static_cast<int>(value);
        else if (key == "idle")
            s->idle = value != 0;
        else if (key == "length")
            s->length = static_cast<int>(value);
        else
            return false;
    }
    return true;
}

}  // namespace

class Cx_FrameSourceDouble : public Ix_FrameSource
{
    X_CLASS_BEGIN(Cx_FrameSourceDouble)
        X_INTERFACE(Ix_FrameSource)
    X_CLASS_END()

public:
    int get_session_kind(const char* sessid) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Session* s = find(sessid);
        return s ? s->kind : -1;
    }

    int real_resize(const char* sessid, int width, int height) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Session* s = find(sessid);
        if (!s)
            return -1;
        s->width = width;
        s->height = height;
        return 0;
    }

    int real_frame(const char* sessid, int* seq, int* width, int* height, char* destination, int capacity,
                   int frame_type) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Session* s = find(sessid);
        if (!s || s->ended)
            return -1;
        *width = s->width;
        *height = s->height;
        int64_t need = frame_type != 0 ? int64_t(s->width) * s->height * 4 : int64_t(s->width) * s->height * 3 / 2;
        if (need < 0 || capacity < need)
            return -2;
        if (s->idle)
            return 0;
        if (s->fps > 0)
        {
            int64_t now = NowMs();
            if (now < s->next_due_ms)
                return 0;
            s->next_due_ms = now + 1000 / s->fps;
        }
        ++s->seq;
        std::memset(destination, s->seq & 0xff, static_cast<size_t>(need));
        if (need >= 8)
        {
            int64_t stamp = s->seq;
            std::memcpy(destination, &stamp, sizeof(stamp));
        }
        *seq = s->seq;
        if (s->frames >= 0 && s->seq >= s->frames)
            s->ended = true;
        if (s->seq == s->grow)
        {
            s->width *= 2;
            s->height *= 2;
        }
        if (s->seq == s->huge)
        {
            s->width = 100000;
            s->height = 100000;
        }
        return 1;
    }

    int record_get_length(const char* sessid, int* length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Session* s = find(sessid);
        if (!s)
            return -1;
        *length = s->length;
        return 0;
    }

    int record_get_pos(const char* sessid, int* pos) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Session* s = find(sessid);
        if (!s)
            return -1;
        // The position of the picture just handed out.
        *pos = s->seq * 10;
        return 0;
    }

private:
    // The session of that id, created on first use; null for ids outside the grammar.
    Session* find(const char* sessid)
    {
        std::string id = sessid ? sessid : "";
        auto it = sessions_.find(id);
        if (it != sessions_.end())
            return &it->second;
        Session s;
        if (!ParseSession(id, &s))
            return nullptr;
        return &sessions_.emplace(id, s).first->second;
    }

    std::mutex mutex_;
    std::map<std::string, Session> sessions_;
};

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(kFrameSourceDoubleClsid, Cx_FrameSourceDouble)
XEND_DEFINE_MODULE()
