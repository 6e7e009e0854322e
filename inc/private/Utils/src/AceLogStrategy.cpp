#include "../AceLogStrategy.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>
#include <ace/OS_NS_sys_time.h>

#include "../PathUtils.h"
#include "../TimeEventEx.h"

namespace {
// A message block of this type asks the writer to acknowledge a flush.
const ACE_Message_Block::ACE_Message_Type kFlushMarker = ACE_Message_Block::MB_USER + 1;

long long FileSize(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}
}  // namespace

ZQACE_Logging_Strategy::ZQACE_Log_Msg_Backend::~ZQACE_Log_Msg_Backend()
{
    if (installed_)
    {
        ACE_LOG_MSG->clr_flags(ACE_Log_Msg::CUSTOM);
        ACE_Log_Msg::msg_backend(previous_);
    }
}

void ZQACE_Logging_Strategy::ZQACE_Log_Msg_Backend::install()
{
    if (installed_)
        return;
    previous_ = ACE_Log_Msg::msg_backend(this);
    installed_ = true;
}

ssize_t ZQACE_Logging_Strategy::ZQACE_Log_Msg_Backend::log(ACE_Log_Record& record)
{
    const char* text = record.msg_data();
    size_t len = record.msg_data_len();
    // msg_data_len counts the buffer; the text ends at its first NUL.
    len = text ? strnlen(text, len) : 0;
    return owner_->enqueue(text, static_cast<int>(len));
}

ZQACE_Logging_Strategy* ZQACE_Logging_Strategy::instance()
{
    return ACE_Singleton<ZQACE_Logging_Strategy, ACE_Thread_Mutex>::instance();
}

ZQACE_Logging_Strategy::ZQACE_Logging_Strategy()
    : ACE_Task_Base(&threads_), backend_(this), queue_(kQueueWaterMark, kQueueWaterMark)
{
}

ZQACE_Logging_Strategy::~ZQACE_Logging_Strategy()
{
    shutdown(2000);
    if (file_)
        std::fclose(file_);
}

void ZQACE_Logging_Strategy::shutdown(int timeout_ms)
{
    if (!running_)
        return;
    flush(timeout_ms);
    running_ = false;
    queue_.deactivate();
    threads_.wait();
}

namespace {
// The writer must be stopped while ACE is still whole: a thread that ends during the object
// manager's clean-up tears down its thread-specific log state against freed ACE globals.
void StopLogWriterAtExit()
{
    ZQACE_Logging_Strategy::instance()->shutdown(2000);
}
}  // namespace

std::string ZQACE_Logging_Strategy::file_name(int index) const
{
    if (index == 0)
        return path_;
    return path_ + "." + std::to_string(index);
}

int ZQACE_Logging_Strategy::open_log(const char* path, const char* program, int max_size, int count, int flags)
{
    path_ = ToSlashes(path ? path : "");
    max_size_ = max_size > 0 ? max_size : kDefaultMaxSize;
    count_ = count > 0 ? count : 1;
    flags_ = flags;
    if (flags_ & kFlagFile)
        MakeDirs(path_);

    backend_.install();
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::STDERR);
    ACE_LOG_MSG->open(program, ACE_Log_Msg::CUSTOM, program);
    running_ = true;
    int rc = activate(THR_NEW_LWP | THR_JOINABLE, 1);
    if (rc != 0)
    {
        running_ = false;
        return rc;
    }
    static bool registered = false;
    if (!registered)
    {
        registered = true;
        std::atexit(StopLogWriterAtExit);  // runs before ACE's own exit handling (registered earlier)
    }
    return rc;
}

int ZQACE_Logging_Strategy::enqueue(const void* text, int length)
{
    if (length < 0)
        length = 0;
    ACE_Message_Block* mb = new ACE_Message_Block(static_cast<size_t>(length) + 1);
    mb->copy(static_cast<const char*>(text), static_cast<size_t>(length));
    if (queue_.enqueue_tail(mb) == -1)
    {
        mb->release();
        // The writer is gone (process exit): the record still reaches the console of a log
        // that echoed its file there.
        if ((flags_ & kFlagConsole) && (flags_ & kFlagFile))
            std::fwrite(text, 1, static_cast<size_t>(length), stdout);
    }
    return length;
}

bool ZQACE_Logging_Strategy::flush(int timeout_ms)
{
    if (!running_)
        return false;
    unsigned long long ticket;
    {
        std::lock_guard<std::mutex> lock(flush_mutex_);
        ticket = ++flush_requested_;
    }
    ACE_Message_Block* mb = new ACE_Message_Block(static_cast<size_t>(0), kFlushMarker);
    if (queue_.enqueue_tail(mb) == -1)
    {
        mb->release();
        return false;
    }
    std::unique_lock<std::mutex> lock(flush_mutex_);
    return flush_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return flush_done_ >= ticket; });
}

int ZQACE_Logging_Strategy::close(u_long)
{
    return 0;
}

void ZQACE_Logging_Strategy::choose_start_file()
{
    index_ = 0;
    for (int i = 0; i < count_; ++i)
    {
        if (FileSize(file_name(i)) < max_size_)
        {
            index_ = i;
            return;
        }
    }
}

void ZQACE_Logging_Strategy::open_current(bool truncate)
{
    if (file_)
    {
        std::fclose(file_);
        file_ = nullptr;
    }
    const std::string name = file_name(index_);
    if (truncate)
        std::remove(name.c_str());
    MakeDirs(name);
    file_ = std::fopen(name.c_str(), "a+");
    size_ = 0;
    if (file_)
    {
        std::fseek(file_, 0, SEEK_END);
        size_ = std::ftell(file_);
    }
    last_reopen_ms_ = static_cast<long long>(MonotonicMs());
}

void ZQACE_Logging_Strategy::rotate()
{
    size_ = 0;
    index_ = (index_ + 1) % count_;
    open_current(true);
}

void ZQACE_Logging_Strategy::write_block(const char* data, size_t len)
{
    // A log without the file bit writes nothing at all; the console echoes the file's records.
    if (!(flags_ & kFlagFile))
        return;
    // A file that could not be opened (full disk, removed folder) is tried again once a
    // second instead of dropping every later record.
    if (!file_ && static_cast<long long>(MonotonicMs()) - last_reopen_ms_ >= 1000)
        open_current(false);
    // While no file can be opened the console still shows the records, so an operator who
    // watches it sees why (the records themselves are missing from the files).
    if (flags_ & kFlagConsole)
        std::fwrite(data, 1, len, stdout);
    if (!file_)
        return;
    std::fwrite(data, 1, len, file_);
    size_ += static_cast<long long>(len);
    if (size_ >= max_size_)
        rotate();
}

int ZQACE_Logging_Strategy::svc()
{
    choose_start_file();
    if (flags_ & kFlagFile)
        open_current(false);
    ACE_DEBUG((LM_INFO, "%D log file ostream(%@) instance(%@)\n%D Logging_Strategy => %C\n",
               static_cast<void*>(file_), static_cast<void*>(this), path_.c_str()));

    for (;;)
    {
        ACE_Message_Block* mb = nullptr;
        ACE_Time_Value deadline = ACE_OS::gettimeofday() + ACE_Time_Value(1);
        if (queue_.dequeue_head(mb, &deadline) == -1)
        {
            if (queue_.deactivated())
                break;
            if (file_)
                std::fflush(file_);
            std::fflush(stdout);
            continue;
        }
        if (mb->msg_type() == kFlushMarker)
        {
            if (file_)
                std::fflush(file_);
            std::fflush(stdout);
            {
                std::lock_guard<std::mutex> lock(flush_mutex_);
                ++flush_done_;
            }
            flush_cv_.notify_all();
        }
        else
        {
            write_block(mb->rd_ptr(), mb->length());
        }
        mb->release();
    }
    if (file_)
        std::fflush(file_);
    std::fflush(stdout);
    return 0;
}
