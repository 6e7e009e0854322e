// The fuzz target's player sessions: the service's own session map and session kinds, with
// player doubles that start no thread; a snapshot is a few fixed bytes.
#pragma once

// Forgets every session (each input starts from empty sessions).
void ResetRegistryDouble();
