/*
 * Listens on one port and gives each accepted connection a detached thread that runs the shared
 * parser on it. open starts the accept thread, whose svc enters run_server; that loop accepts
 * through handle_connections, which leaves failed accepts to handle_accept_failure. A ThreadArgs
 * block carries the socket from the accept thread to the connection's thread, which then owns and
 * frees it. The two sides also share live_connections_, raised before a thread starts and lowered
 * when its work is over, to hold the number of open connections to the limit.
 */
#include "Thread_Per_Connection_Server.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>
#include <ace/Thread_Manager.h>

#include "Utils/LogThrottle.h"
#include "Utils/Platform.h"

namespace {

// Both servers share one count; it only decides which connections are logged.
std::atomic<int> g_connection_count(0);

// The first 99 connections, then one in 100.
constexpr LogThrottle kConnectionLog(99, 100);
// Accept failures in a row and refused connections: the first 10, then one in 1000.
constexpr LogThrottle kFailureLog(10, 1000);
// Attempts to listen again: the first 3, then one a minute.
constexpr LogThrottle kListenRetryLog(3, 60);

}  // namespace

// An empty address means loopback, so the port is then reachable from this machine only; a limit
// of 0 or less takes the default.
Thread_Per_Connection_Server::Thread_Per_Connection_Server(int port, ISession_Cmd_Parser* parser,
                                                           const std::string& bind_address,
                                                           int max_connections)
    : port_(port),
      parser_(parser),
      bind_address_(bind_address.empty() ? "127.0.0.1" : bind_address),
      max_connections_(max_connections > 0 ? max_connections : kDefaultMaxConnections),
      live_connections_(0)
{
}

Thread_Per_Connection_Server::~Thread_Per_Connection_Server()
{
    acceptor_.close();
}

// Success means only that the accept thread was started. The port is opened later, on that thread,
// so a listen failure shows in the log and not in this result.
int Thread_Per_Connection_Server::open(void*)
{
    return activate(THR_NEW_LWP | THR_JOINABLE | THR_INHERIT_SCHED, 1);
}

int Thread_Per_Connection_Server::close(u_long flags)
{
    ACE_DEBUG((LM_INFO, "%D int Tcp_Accept_Server::close(%d)\n", static_cast<int>(flags)));
    return 0;
}

int Thread_Per_Connection_Server::svc()
{
    return run_server(0);
}

int Thread_Per_Connection_Server::open_acceptor(int port)
{
    ACE_INET_Addr addr;
    // Port 0 does not ask for a free port: the number is looked up under the service name
    // "ace_logger", and the call fails when that name is unknown.
    int rc = port != 0 ? addr.set(static_cast<u_short>(port), bind_address_.c_str())
                       : addr.set("ace_logger", bind_address_.c_str());
    if (rc != 0)
        return -1;
    return acceptor_.open(addr, 1, PF_INET, SOMAXCONN);
}

int Thread_Per_Connection_Server::wait_for_multiple_events()
{
    return 0;
}

int Thread_Per_Connection_Server::run_server(int)
{
    // A failure of this first attempt ends the accept thread, whereas a listening socket that
    // breaks later is reopened until it works.
    if (open_acceptor(port_) == -1)
    {
        ACE_ERROR((LM_ERROR, "%D Listen port %d fail.\n", port_));
        return -1;
    }
    ACE_DEBUG((LM_INFO, "%D Start listen port: %d .[successful]\n", port_));
    for (;;)
    {
        if (wait_for_multiple_events() == -1)
        {
            ACE_ERROR((LM_ERROR, "%D wait_for_multiple_events fail\n"));
            return -1;
        }
        if (handle_connections() == -1)
        {
            ACE_ERROR((LM_ERROR, "%D handle_connections fail\n"));
            return -1;
        }
    }
}

void Thread_Per_Connection_Server::handle_accept_failure(int error)
{
    // Counts failures in a row; the next accept that succeeds sets it back to 0, so the log limit
    // starts afresh for each run of failures.
    ++accept_failures_;
    if (kFailureLog(accept_failures_))
        ACE_ERROR((LM_ERROR, "%D acceptor ().accept (thread_args->logging_peer_) < 0 errno:%d %s (%d in a row)\n",
                   error, std::strerror(error), accept_failures_));
    switch (error)
    {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EAGAIN:
        // The one connection is lost; the next accept may succeed at once.
        return;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        // Out of descriptors or memory: the pending connection stays queued, so wait for
        // running connections to end instead of spinning.
        os::Sleep(100);
        return;
    default:
        // The listening socket itself is broken: open it again until that works.
        acceptor_.close();
        // Holds the accept thread until the port is open again; connections accepted earlier go on
        // in their own threads.
        for (int attempt = 1; open_acceptor(port_) == -1; ++attempt)
        {
            if (kListenRetryLog(attempt))
                ACE_ERROR((LM_ERROR, "%D Listen port %d fail.\n", port_));
            os::Sleep(1000);
        }
        ACE_DEBUG((LM_INFO, "%D Start listen port: %d .[successful]\n", port_));
        return;
    }
}

int Thread_Per_Connection_Server::handle_connections()
{
    // Allocated before the accept, so that when memory is short the connection stays in the listen
    // queue and can be taken on a later round.
    ThreadArgs* args = new (std::nothrow) ThreadArgs;
    if (!args)
    {
        os::Sleep(100);
        return 0;
    }
    args->parser = parser_;
    args->server = this;

    ACE_INET_Addr peer;
    if (acceptor_.accept(args->logging_peer_, &peer, nullptr, 1) == -1)
    {
        // Saved first, because freeing the block may change errno.
        int error = errno;
        delete args;
        handle_accept_failure(error);
        return 0;
    }
    accept_failures_ = 0;

    // Only the accept thread raises the count and the others only lower it, so the limit cannot be
    // passed between this test and the increment. With a limit of 2 and two connections open, a
    // third is accepted and closed at once.
    if (live_connections_.load() >= max_connections_)
    {
        ++refused_;
        if (kFailureLog(refused_))
            ACE_ERROR((LM_ERROR, "%D port %d: %d connections open, connection closed (%d so far)\n",
                       port_, max_connections_, refused_));
        args->logging_peer_.close();
        delete args;
        return 0;
    }

    // Counted before the spawn, since the new thread may finish and lower the count before spawn
    // returns.
    ++live_connections_;
    if (ACE_Thread_Manager::instance()->spawn(&Thread_Per_Connection_Server::connection_thread, args,
                                              THR_NEW_LWP | THR_DETACHED) == -1)
    {
        ACE_ERROR((LM_ERROR, "%D ACE_Thread_Manager::instance ()->spawn () < 0\n"));
        // No thread took over, so the count, the socket and the block are all undone here.
        --live_connections_;
        args->logging_peer_.close();
        delete args;
        return 0;
    }

    // From here on args belongs to the connection's thread and may already be freed, so the log
    // line uses only the local peer address.
    int n = ++g_connection_count;
    if (kConnectionLog(n))
    {
        char host[64] = {0};
        peer.get_host_addr(host, sizeof(host));
        ACE_DEBUG((LM_INFO, "%D  tcp connect:[%d], from [%s:%d] \n", n, host,
                   static_cast<int>(peer.get_port_number())));
    }
    return 0;
}

// Runs one connection from start to end. The same parser object serves all of them, so its handle
// must bear concurrent calls. Ordinary exceptions stop here, because one that left a thread
// function would end the whole process.
ACE_THR_FUNC_RETURN Thread_Per_Connection_Server::connection_thread(void* arg)
{
    ThreadArgs* args = static_cast<ThreadArgs*>(arg);
    try
    {
        args->parser->handle(&args->logging_peer_);
    }
    catch (abi::__forced_unwind&)
    {
        throw;  // thread cancellation must unwind
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D connection handler failed: %s\n", e.what()));
    }
    catch (...)
    {
        ACE_ERROR((LM_ERROR, "%D connection handler failed: unknown exception\n"));
    }
    args->logging_peer_.close();
    // Comes before the delete because the server is reached through args. Nobody joins this
    // detached thread, so the server object has to outlive it.
    --args->server->live_connections_;
    delete args;
    return 0;
}
