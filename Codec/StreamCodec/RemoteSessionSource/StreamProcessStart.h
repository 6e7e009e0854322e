// The parent's side of starting a child stream process: a free local port, the program path
// and its command line ("<program> <port>"), the start itself.
#pragma once

#include <string>
#include <sys/types.h>

class StreamPort;

struct StreamProcess
{
    pid_t pid = -1;
    int port = 0;
};

// <install root>/private/Codec/Test/SourceProcessHost, or for a live IMOS request the IMOS
// shell program, which serves the same interface.
std::string StreamProcessProgram(bool imos_live);

// Allocates a port from `ports` (StreamPort::kRounds rounds of ten candidates) and starts
// `program` with it; the reaper collects the child. -1 when no free port was found (nothing is
// started), the command line is too long or the program cannot be started.
int StartStreamProcess(const std::string& program, StreamPort& ports, StreamProcess* out);

// Ends a child that never became ready and collects it.
void AbandonStreamProcess(const StreamProcess& process);

// What the readiness probe knows of a started child.
enum ChildState
{
    kChildEnded = -1,     // collected, or ended and about to be
    kChildStarting = 0,   // running, but not (yet) listening on 127.0.0.1 at its port
    kChildListening = 1,  // the child itself holds its port
};
ChildState StreamProcessState(const StreamProcess& process);
