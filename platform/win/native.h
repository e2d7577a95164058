// What the other platform subsystems (display, keyboard, sound) need from the window
// layer. Game code never includes this file.
#pragma once

#include "platform/win/types.h"

struct SDL_Window;

namespace platform {

// The SDL window behind a top-level window; null for an unknown window or one made by
// the headless backend of the tests.
SDL_Window* NativeWindowOf(HWND hwnd);

// Shows a picture in the window's client area: `pixels` is width x height of 32-bit
// 0x00RRGGBB values, `pitch` bytes per row; its rectangle `src` is stretched onto `dst`
// (client coordinates) and clipped to the client area. The window keeps the picture and
// draws any open dialog over it. False for an unknown window or a bad rectangle.
bool PresentToWindow(HWND hwnd, const uint32_t* pixels, int width, int height, int pitch,
                     const RECT& src, const RECT& dst);

// True while the window is the program's active window: shown and not left for another
// program or a modal box. Foreground access to the keyboard depends on it.
bool WindowHasForeground(HWND hwnd);

// A frame was shown: the next empty message peek must not wait (see PeekMessageA).
void NoteFramePresented();

// The window layer reaches nothing above it; a folder above that must hear of something
// registers a hook here. This one is called on the main thread whenever the event pump
// sees an input device plugged in or pulled out (platform/dinput/ opens and closes its
// game controllers). Register it once as the program starts; null hears nothing.
using InputDeviceHook = void (*)();
void SetInputDeviceHook(InputDeviceHook hook);

// Everything that travels in a HANDLE (threads, files) derives from this; CloseHandle
// deletes it. Register each new object so that CloseHandle can tell real handles.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};
HANDLE RegisterHandle(KernelObject* object);
// The object behind a handle that RegisterHandle returned and CloseHandle has not yet
// closed; null otherwise.
KernelObject* LookupHandle(HANDLE handle);

}  // namespace platform
