// Shared painting helpers for the generators (none yet).
