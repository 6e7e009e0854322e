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

// Child stream processes this process may hold at once (started and not yet collected):
// [LIMIT] max_children of the program's config/configure.ini, default 64, kept to 1..4096.
int StreamProcessLimit();

// Allocates a port from `ports` (StreamPort::kRounds rounds of ten candidates) and starts
// `program` with it; the reaper collects the child. -1 when as many children run as
// StreamProcessLimit() allows or no free port was found (nothing is started), the command line
// is too long or the program cannot be started.
int StartStreamProcess(const std::string& program, StreamPort& ports, StreamProcess* out);

// Ends a child that never became ready, or stopped answering, and collects it.
void AbandonStreamProcess(const StreamProcess& process);

// A child whose stream is over ends itself within a few seconds; one that still runs after
// kStreamProcessGraceMs (stopped, or hung) is killed then.
enum { kStreamProcessGraceMs = 10000 };
void ReleaseStreamProcess(const StreamProcess& process);

// What the readiness probe knows of a started child.
enum ChildState
{
    kChildEnded = -1,     // collected, or ended and about to be
    kChildStarting = 0,   // running, but not (yet) listening on 127.0.0.1 at its port
    kChildListening = 1,  // the child itself holds its port
};
ChildState StreamProcessState(const StreamProcess& process);
