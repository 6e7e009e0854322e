// The key-reading step of a JSON command handler: the reads run while the handler's code
// stands at -11, and an error raised by the JSON library while reading counts as a refused
// key instead of reaching the dispatcher.
#pragma once

#include <exception>

#include <ace/Log_Msg.h>

// Runs `read` (returns false when a required key was refused); false also when it throws.
template <class Read>
bool ReadCommandKeys(const char* command, Read read)
{
    try
    {
        return read();
    }
    catch (const std::exception& e)
    {
        ACE_DEBUG((LM_INFO, "%D %s: request keys refused: %s\n", command, e.what()));
        return false;
    }
}
