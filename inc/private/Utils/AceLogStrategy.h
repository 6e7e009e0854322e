// The process's log writer: takes over ACE's log facility, queues every formatted record and
// writes them on one thread into rotating files (name, name.1 ... name.<count-1>) and,
// optionally, echoes them to the console. Without an open file nothing is written at all.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include <ace/Log_Msg_Backend.h>
#include <ace/Message_Queue.h>
#include <ace/Singleton.h>
#include <ace/Synch_Traits.h>
#include <ace/Task.h>
#include <ace/Thread_Manager.h>
#include <ace/Thread_Mutex.h>

class ZQACE_Logging_Strategy : public ACE_Task_Base
{
public:
    enum
    {
        kFlagConsole = 1,  // echo each record written to the file to standard output
        kFlagFile = 2,     // write the log file
        kDefaultMaxSize = 52428800,
        kQueueWaterMark = 10485760,
    };

    class ZQACE_Log_Msg_Backend : public ACE_Log_Msg_Backend
    {
    public:
        explicit ZQACE_Log_Msg_Backend(ZQACE_Logging_Strategy* owner) : owner_(owner), previous_(nullptr) {}
        ~ZQACE_Log_Msg_Backend() override;
        int open(const ACE_TCHAR*) override { return 0; }
        int reset() override { return 0; }
        int close() override { return 0; }
        ssize_t log(ACE_Log_Record& record) override;
        void install();

    private:
        ZQACE_Logging_Strategy* owner_;
        ACE_Log_Msg_Backend* previous_;
        bool installed_ = false;
    };

    static ZQACE_Logging_Strategy* instance();

    // Installs the backend and starts the writer thread; 0 on success. The log folder is
    // created when missing.
    int open_log(const char* path, const char* program, int max_size, int count, int flags);

    // Queues one record (waits while more than 10 MiB are pending); returns `length`.
    int enqueue(const void* text, int length);

    // Waits (at most `timeout_ms`) until every record queued so far is written and flushed.
    // Used before a process ends itself.
    bool flush(int timeout_ms);

    // Writes what is queued (at most `timeout_ms`), then stops the writer thread; later records
    // go to the console only (with flags 3). Runs by itself at process exit, before ACE's own
    // clean-up.
    void shutdown(int timeout_ms);

    // Name of the file with index i: the path itself for 0, else "<path>.<i>".
    std::string file_name(int index) const;

    int close(u_long flags = 0) override;
    int svc() override;

    ~ZQACE_Logging_Strategy() override;

private:
    friend class ACE_Singleton<ZQACE_Logging_Strategy, ACE_Thread_Mutex>;
    ZQACE_Logging_Strategy();

    void choose_start_file();
    void open_current(bool truncate);
    void write_block(const char* data, size_t len);
    void rotate();

    int count_ = 1;
    long long max_size_ = kDefaultMaxSize;
    int flags_ = 3;
    std::string path_;
    ZQACE_Log_Msg_Backend backend_;
    ACE_Message_Queue<ACE_MT_SYNCH> queue_;
    ACE_Thread_Manager threads_;  // own manager: never waited on by ACE's exit handling

    // Writer state (writer thread only).
    FILE* file_ = nullptr;
    int index_ = 0;
    long long size_ = 0;
    long long last_reopen_ms_ = 0;

    // flush() handshake
    std::mutex flush_mutex_;
    std::condition_variable flush_cv_;
    unsigned long long flush_requested_ = 0;
    unsigned long long flush_done_ = 0;
    bool running_ = false;
};
