// The per-connection handler of a Thread_Per_Connection_Server. One object serves every
// connection of its server at once, so implementations keep their state on the stack.
#pragma once

class ACE_SOCK_Stream;

class ISession_Cmd_Parser
{
public:
    virtual ~ISession_Cmd_Parser() {}
    // Serves one connection on its own thread; the server closes the stream afterwards.
    virtual int handle(ACE_SOCK_Stream* stream) = 0;
};
