// The sound device, its listener, the four game sounds and the title music.
#pragma once

// True when the device, the listener and all four sounds exist; shows its own box.
bool InitSound();
void ShutdownSound();
void StartTitleMusic();
void StopTitleMusic();
