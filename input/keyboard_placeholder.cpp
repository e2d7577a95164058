// Not built yet: there is no keyboard device. Each call does nothing and reports success.
#include "input/keyboard.h"

int OpenKeyboard() { return 1; }
void ReadKeyboard() {}
int ReacquireKeyboard() { return 1; }
void CloseKeyboard() {}
