// The service's player sessions and shared decode tasks, with players made from MediaPipeline's
// objects.
#include <memory>

#include "AVPlayerDownload.h"
#include "AVPlayerLive.h"
#include "AVPlayerRecord.h"
#include "BridgeSettings.h"
#include "DecodeTasks.h"
#include "DownloadFile.h"
#include "IceVideoPlayer.h"
#include "IceWebApplication.h"
#include "PipelineFactory.h"
#include "PlayerSessions.h"

namespace {

// How long a record query waits for the service's Ice side to have started.
const int kIceStartWaitMs = 3000;

PlayerSessions::Makers ServiceMakers()
{
    PlayerSessions::Makers makers;
    makers.live = [](PlayerOwner* owner) { return new AVPlayerLive(ClassIdPipelineFactory(), owner); };
    makers.record = [](PlayerOwner* owner) {
        return new AVPlayerRecord(ClassIdPipelineFactory(), owner, [] {
            // The service's own communicator and adapter "LumenDeck.Server", once its Ice side
            // has started (it starts first).
            return std::unique_ptr<RecordQueryClient>(
                new IceVideoPlayer([] { return IceWebApplication::instance()->wait_communicator(kIceStartWaitMs); },
                                   BridgeSettings::RecordQueryTimeoutMs(),
                                   [] { return IceWebApplication::instance()->wait_adapter(kIceStartWaitMs); }));
        });
    };
    makers.download = [](PlayerOwner* owner) {
        return new AVPlayerDownload(ClassIdPipelineFactory(), owner, download_file::Open);
    };
    return makers;
}

}  // namespace

PlayerSessions* PlayerSessions::instance()
{
    static PlayerSessions* sessions = [] {
        PlayerSessions* s = new PlayerSessions(ServiceMakers());
        s->limit.set(BridgeSettings::MaxSessions());
        return s;
    }();
    return sessions;
}

DecodeTasks* DecodeTasks::instance()
{
    static DecodeTasks* tasks = [] {
        PlayerSessions* sessions = PlayerSessions::instance();
        return new DecodeTasks(sessions->map, sessions->limit,
                               [](int protocol, const std::string& text, int stream, TaskOwner* owner) {
                                   return new AVPlayerTask(ClassIdPipelineFactory(), owner, protocol, text, stream);
                               });
    }();
    return tasks;
}
