// Writes records through the rotating log in a process of its own:
//   log_probe <path> <max_size> <count> <flags> <records> <record_len> [flush|exit]
//   log_probe <path> <max_size> <count> <flags> <records> <record_len> unblock <folder>
// "flush" waits for the writer before returning; "exit" relies on the writer draining at exit.
// "unblock" writes the records (R<i>), removes <folder> (which kept a log file from opening),
// waits a little over a second and writes the records again (S<i>), then flushes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <ace/Log_Msg.h>

#include "Utils/AceLogStrategy.h"

int main(int argc, char** argv)
{
    if (argc < 7)
    {
        std::fprintf(stderr, "usage: log_probe path max count flags records len [flush|exit]\n");
        return 2;
    }
    const int records = std::atoi(argv[5]);
    const int len = std::atoi(argv[6]);
    const bool unblock = argc >= 9 && std::strcmp(argv[7], "unblock") == 0;
    const bool explicit_flush = argc < 8 || std::strcmp(argv[7], "flush") == 0 || unblock;
    ZQACE_Logging_Strategy* log = ZQACE_Logging_Strategy::instance();
    if (log->open_log(argv[1], "Probe.exe", std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])) != 0)
        return 3;
    log->flush(5000);  // the writer's own start record first
    auto write_records = [&](const char* prefix) {
        for (int i = 0; i < records; ++i)
        {
            // Each record is exactly `len` bytes: "<prefix><index>:" padded with x, and a newline.
            std::string head = prefix + std::to_string(i) + ":";
            std::string body = head + std::string(static_cast<size_t>(len) - head.size() - 1, 'x');
            ACE_DEBUG((LM_INFO, "%C\n", body.c_str()));
        }
    };
    write_records("R");
    if (unblock)
    {
        log->flush(5000);
        if (std::system((std::string("rm -rf '") + argv[8] + "'").c_str()) != 0)
            return 4;
        usleep(1200 * 1000);  // the writer tries a file it could not open again once a second
        write_records("S");
    }
    if (explicit_flush)
        log->flush(5000);
    return 0;
}
