// Text helpers of the setup wizard.
#pragma once

#include <cstddef>

// Wide text to the ANSI code page (UTF-8 here; the GUID texts are plain ASCII).
void wideToAnsi(const wchar_t* in, char* out, size_t room);
// A name from the network, fit to be shown: at most room - 1 bytes cut at a character
// boundary, control characters and broken UTF-8 replaced by '?'.
void safeName(const char* in, char* out, size_t room);
