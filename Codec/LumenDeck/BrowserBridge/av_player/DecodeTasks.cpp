#include "DecodeTasks.h"

#include "AVPlayerProxy.h"
#include "SessionLimit.h"

DecodeTasks::DecodeTasks(AVPlayerProxy& map, SessionLimit& limit, Maker maker)
    : map_(map), limit_(limit), maker_(std::move(maker))
{
}

int DecodeTasks::get_task_frame(int protocol, const std::string& source_text, int stream, int width, int height,
                                char* destination, int* length)
{
    const std::string key = AVPlayerTask::Key(protocol, source_text, stream);
    PlayerRef task = map_.task(key);
    if (!task)
    {
        // Started outside the map's lock; a task another caller started meanwhile wins.
        SessionSlot slot = limit_.take("a shared decode task");
        PlayerRef fresh =
            slot ? PlayerRef::Adopt(maker_ ? maker_(protocol, source_text, stream, this) : nullptr) : PlayerRef();
        if (!fresh || static_cast<AVPlayerTask*>(fresh.get())->start() != 0)
        {
            if (length)
                *length = 0;
            return -1;
        }
        task = map_.insert_task(key, source_text, fresh, slot);
        if (fresh)
            fresh->stop();
    }
    return static_cast<AVPlayerTask*>(task.get())->get_frame(width, height, destination, length);
}

int DecodeTasks::release_task(int protocol, const std::string& source_text, int stream)
{
    return map_.erase_task(AVPlayerTask::Key(protocol, source_text, stream), nullptr);
}

int DecodeTasks::release_task(int protocol, const std::string& source_text, int stream, const AVPlayerTask* task)
{
    return map_.erase_task(AVPlayerTask::Key(protocol, source_text, stream), task);
}
