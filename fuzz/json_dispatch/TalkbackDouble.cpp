// The talkback registry of the command dispatch fuzz target: voice sessions are names in a
// set (no audio device, no Ice).
#include <set>
#include <string>
#include <vector>

#include "av_stream/AVStreamAttemper.h"

namespace {
std::set<std::string>& Channels()
{
    static std::set<std::string> channels;
    return channels;
}
}  // namespace

AVStreamAttemper* AVStreamAttemper::instance()
{
    static AVStreamAttemper* registry = new AVStreamAttemper(TalkbackSessionMaker());
    return registry;
}

AVStreamAttemper::AVStreamAttemper(TalkbackSessionMaker maker, TalkbackTiming timing, Clock clock)
    : maker_(std::move(maker)), timing_(timing), clock_(std::move(clock))
{
}
AVStreamAttemper::~AVStreamAttemper() {}
int AVStreamAttemper::open(void*) { return 0; }
int AVStreamAttemper::close(u_long) { return 0; }
int AVStreamAttemper::svc() { return 0; }

int AVStreamAttemper::start(std::string chann_sn, std::string, int)
{
    Channels().insert(chann_sn);
    return 0;
}

int AVStreamAttemper::stop(std::string chann_sn) { return Channels().erase(chann_sn) ? 0 : -1; }
int AVStreamAttemper::heartbeat(const std::vector<std::string>*) { return 0; }
