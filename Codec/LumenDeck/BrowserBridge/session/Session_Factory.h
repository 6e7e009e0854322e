// The command table: command name -> session object and its type. Filled once before the
// servers start and only read afterwards, so lookups take no lock.
#pragma once

#include <map>
#include <string>

#include <ace/Singleton.h>
#include <ace/Thread_Mutex.h>

#include "ISession.h"

enum SessionType
{
    SESSION_TYPE_COMMAND = 2,  // a JSON command, dispatched to handle_command
    SESSION_TYPE_FRAME = 4,    // a frame request: registered, never dispatched
};

struct CommandEntry
{
    ISession* session;
    int type;
};

class Session_Factory
{
public:
    static Session_Factory* instance();

    // Registers the service's commands; called once at start.
    int init();
    // -1 (keeping the old entry) when `name` exists and `replace` is 0.
    int insert(std::string name, ISession* session, int type, int replace);
    // 0 and the entry's session and type when `name` is registered; -1 otherwise. *type
    // is 0 unless found.
    int find(std::string name, ISession** session, int* type);
    size_t size() const { return table_.size(); }

private:
    friend class ACE_Singleton<Session_Factory, ACE_Thread_Mutex>;
    Session_Factory() = default;

    std::map<std::string, CommandEntry> table_;
};
