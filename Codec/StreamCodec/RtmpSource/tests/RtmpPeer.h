// nginx with the RTMP module as a test peer (tests/peers/rtmp_server.py), fed by ffmpeg.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PeerProcess.h"

class RtmpServer
{
public:
    // `publish`: [APP/]NAME=FILE pairs, each published as rtmp://127.0.0.1:PORT/APP/NAME (APP
    // "live" when not named; "plain" has nginx's defaults, tests/peers/rtmp_server.py).
    explicit RtmpServer(const std::vector<std::string>& publish)
        : peer_(PythonPeerArgs(RTMP_SERVER_SCRIPT, Options(publish)), 60000)
    {
        const std::string line = peer_.wait_line("NGINX ", 1000);
        nginx_ = line.empty() ? -1 : static_cast<pid_t>(std::atoi(line.c_str() + 6));
    }

    bool ready() const { return peer_.ready() && nginx_ > 0; }
    // The URL of [APP/]NAME.
    std::string url(const std::string& name, const std::string& userinfo = "") const
    {
        return "rtmp://" + (userinfo.empty() ? "" : userinfo + "@") + "127.0.0.1:" + std::to_string(peer_.port()) +
               (name.find('/') == std::string::npos ? "/live/" : "/") + name;
    }
    void kill_nginx() { ::kill(nginx_, SIGKILL); }
    void pause_nginx() { ::kill(nginx_, SIGSTOP); }
    void resume_nginx() { ::kill(nginx_, SIGCONT); }

private:
    static std::vector<std::string> Options(const std::vector<std::string>& publish)
    {
        std::vector<std::string> o;
        for (const std::string& p : publish)
        {
            o.push_back("--publish");
            o.push_back(p);
        }
        return o;
    }
    PeerProcess peer_;
    pid_t nginx_ = -1;
};
