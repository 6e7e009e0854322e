// The shared decode tasks on the session map: one task per key "<protocol>_<source text>_<stream>",
// started on the first request for the key (and again once the housekeeping has stopped the
// key's last one), its latest picture copied for every caller at the caller's size.
#pragma once

#include <functional>
#include <string>

#include "AVPlayerTask.h"

class AVPlayerProxy;
class SessionLimit;

class DecodeTasks : public TaskOwner
{
public:
    // Makes a task (a reference the caller owns), not yet started.
    typedef std::function<AVPlayerTask*(int protocol, const std::string& source_text, int stream, TaskOwner* owner)>
        Maker;

    // The service's tasks, on the service's session map.
    static DecodeTasks* instance();

    DecodeTasks(AVPlayerProxy& map, SessionLimit& limit, Maker maker);

    // Copies the latest picture of the key's task at width x height I420 into destination,
    // starting the task when the key has none; *length = the bytes. 0, or -1 when no task
    // could be started.
    int get_task_frame(int protocol, const std::string& source_text, int stream, int width, int height,
                       char* destination, int* length);
    // Erases the entry of the key; 0, or -1 when there is none.
    int release_task(int protocol, const std::string& source_text, int stream);
    // TaskOwner: a task that ends leaves its entry, unless another task holds it by now.
    int release_task(int protocol, const std::string& source_text, int stream, const AVPlayerTask* task) override;

private:
    AVPlayerProxy& map_;
    SessionLimit& limit_;
    Maker maker_;
};
