// The fuzz target's stand-in for the player registry: sessions are entries of a map, a
// snapshot is a few fixed bytes; nothing starts a player or a thread.
#pragma once

// Forgets every session (each input starts from an empty registry).
void ResetRegistryDouble();
