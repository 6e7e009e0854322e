// The thread of a player: one detached thread that holds a reference to its player from its
// start until the task's close() gives it back, so the player outlives every call its thread
// makes.
#pragma once

#include <string>

#include <ace/Log_Msg.h>
#include <ace/Task.h>

#include "IAVPlayer.h"

// Starts `task`'s thread with a reference to `player` (the same object); 0, or -1 with a log
// line naming `who` when the thread cannot start (the reference is then given back at once).
inline int StartPlayerThread(IAVPlayer* player, ACE_Task_Base* task, const std::string& who)
{
    player->add_ref();
    if (task->activate(THR_NEW_LWP | THR_DETACHED, 1) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D %s thread start fail\n", who.c_str()));
        player->release();
        return -1;
    }
    return 0;
}
