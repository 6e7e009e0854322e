// A TCP server that accepts on its own thread and serves every connection on a new
// detached thread through its handler. It runs until the process ends.
#pragma once

#include <atomic>
#include <string>

#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Stream.h>
#include <ace/Task.h>

#include "ISession_Cmd_Parser.h"

class Thread_Per_Connection_Server : public ACE_Task<ACE_MT_SYNCH>
{
public:
    enum { kDefaultMaxConnections = 1024 };

    // `bind_address` is a numeric IPv4 address; loopback unless a setting widens it.
    // `max_connections` bounds the connections served at once (0: the default).
    Thread_Per_Connection_Server(int port, ISession_Cmd_Parser* parser,
                                 const std::string& bind_address = "127.0.0.1",
                                 int max_connections = 0);
    ~Thread_Per_Connection_Server() override;

    // Starts the accept thread.
    int open(void* args = nullptr) override;
    int close(u_long flags = 0) override;
    int svc() override;

    virtual int run_server(int);
    virtual int open_acceptor(int port);
    virtual int wait_for_multiple_events();
    // Accepts one connection; 0 to go on. A failed accept is logged and waited out, it
    // never ends the server.
    virtual int handle_connections();

    int port() const { return port_; }
    int live_connections() const { return live_connections_.load(); }

private:
    struct ThreadArgs
    {
        ISession_Cmd_Parser* parser;
        ACE_SOCK_Stream logging_peer_;
        Thread_Per_Connection_Server* server;
    };
    static ACE_THR_FUNC_RETURN connection_thread(void* arg);
    void handle_accept_failure(int error);

    int port_;
    ISession_Cmd_Parser* parser_;
    std::string bind_address_;
    int max_connections_;
    ACE_SOCK_Acceptor acceptor_;
    std::atomic<int> live_connections_;
    int accept_failures_ = 0;  // in a row; only the accept thread touches it
    int refused_ = 0;          // connections closed at the limit; accept thread only
};
