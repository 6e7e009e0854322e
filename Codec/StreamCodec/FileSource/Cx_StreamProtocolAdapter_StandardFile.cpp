/*
 * Plays a local media file as a recorded stream by handing each play, pause, seek and stop to one
 * StreamParser_Task. That task exists only between a successful record_play and record_stop, so a
 * null task_ is how the other methods tell that nothing is playing. The sink has to be set before
 * record_play, because the task receives the pointer when it is built. Live play, PTZ, speed,
 * query and download calls do nothing and return 0.
 */
#include "Cx_StreamProtocolAdapter_StandardFile.h"

#include <ace/Log_Msg.h>

#include "LocalFilePath.h"
#include "StreamParser_Task.h"
#include "Utils/TextUtils.h"

Cx_StreamProtocolAdapter_StandardFile::Cx_StreamProtocolAdapter_StandardFile() = default;

// Ends the reader before the object (and with it the caller's sink) goes away.
Cx_StreamProtocolAdapter_StandardFile::~Cx_StreamProtocolAdapter_StandardFile()
{
    record_stop();
}

// Reaches only streams started afterwards: a running task keeps the pointer it was built with.
int Cx_StreamProtocolAdapter_StandardFile::set_callback(ICodecSink* sink)
{
    sink_ = sink;
    return 0;
}

int Cx_StreamProtocolAdapter_StandardFile::set_parameter(std::string, std::string) { return 0; }
int Cx_StreamProtocolAdapter_StandardFile::get_last_error(int*, std::string*) { return 0; }
int Cx_StreamProtocolAdapter_StandardFile::realdata_play(const StreamOpenParam&) { return 0; }
int Cx_StreamProtocolAdapter_StandardFile::realstop() { return 0; }
int Cx_StreamProtocolAdapter_StandardFile::make_key_frame() { return 0; }

int Cx_StreamProtocolAdapter_StandardFile::ptz_control(int, int, int, int, std::vector<int>)
{
    return 0;
}

int Cx_StreamProtocolAdapter_StandardFile::record_play(const StreamOpenParam& request, const RecordQueryParam&)
{
    // A second play while a task exists reports success without looking at the new request;
    // record_stop has to come first to change files.
    if (task_)
        return 0;
    if (!IsLocalFilePath(request.url))
    {
        ACE_ERROR((LM_ERROR, "%D record_play refused, not a local file (%s).\n", RedactUrl(request.url).c_str()));
        return -1;
    }
    // Held locally until the open succeeds. On failure the task is destroyed here and task_ stays
    // null, so later calls still answer -1.
    std::unique_ptr<StreamParser_Task> task(new StreamParser_Task(sink_, request.url));
    if (task->open_and_start() != 0)
        return -1;
    task_ = std::move(task);
    return 0;
}

int Cx_StreamProtocolAdapter_StandardFile::record_pause()
{
    if (!task_)
        return -1;
    task_->set_paused(true);
    return 0;
}

int Cx_StreamProtocolAdapter_StandardFile::record_resume()
{
    if (!task_)
        return -1;
    task_->set_paused(false);
    return 0;
}

int Cx_StreamProtocolAdapter_StandardFile::record_slow() { return 0; }
int Cx_StreamProtocolAdapter_StandardFile::record_fast() { return 0; }

int Cx_StreamProtocolAdapter_StandardFile::record_stop()
{
    // Returning 0 with no task lets the destructor and repeated stops go through here.
    if (!task_)
        return 0;
    // Joins the reader thread, so no sink call is still running when the task is destroyed.
    task_->stop();
    task_.reset();
    return 0;
}

int Cx_StreamProtocolAdapter_StandardFile::record_getlength()
{
    // Milliseconds; 0 until the reader's first refresh, and -1 without a stream.
    return task_ ? static_cast<int>(task_->length_ms()) : -1;
}

int Cx_StreamProtocolAdapter_StandardFile::record_getpos()
{
    return task_ ? static_cast<int>(task_->position_ms()) : -1;
}

int Cx_StreamProtocolAdapter_StandardFile::record_setpos(int position)
{
    if (!task_)
        return -1;
    // Only stores the target. The reader applies it before its next read, so 0 does not mean that
    // the seek has happened.
    task_->request_seek(static_cast<int64_t>(position));
    return 0;
}

int Cx_StreamProtocolAdapter_StandardFile::record_set_abstime(std::string) { return -1; }
int Cx_StreamProtocolAdapter_StandardFile::record_get_abstime(std::string*) { return -1; }

int Cx_StreamProtocolAdapter_StandardFile::query_record(const StreamOpenParam&, const RecordQueryParam&,
                                                        std::vector<RecordFileInfo>*)
{
    return 0;
}

int Cx_StreamProtocolAdapter_StandardFile::start_download(const StreamOpenParam&, const RecordQueryParam&,
                                                          std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_StandardFile::download_progress(int*, int) { return 0; }
int Cx_StreamProtocolAdapter_StandardFile::stop_download() { return 0; }
