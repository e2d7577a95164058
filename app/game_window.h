// The game window: its class, its procedure, its creation with the display, the main
// loop, and the shutdown and rebuild orders.
#pragma once

#include "platform/win/window.h"

// "Quarbo", the class and the window title of a new window.
extern const char kGameWindowClass[];

LRESULT GameWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Registers the window class; false on failure.
bool RegisterGameWindowClass();
// Creates the game window and its display, sized to a 640 x 480 client area inside the
// work area; false when the window or the display could not be made.
bool CreateGameWindow();
// Runs until WM_QUIT; returns its exit code.
int RunMainLoop();
// The program: start-up, then the main loop. Returns the exit code.
int QuarboMain(HINSTANCE instance);
// Shutdown and rebuild, as the window procedure runs them.
void ShutdownGame();
void RebuildGame();
