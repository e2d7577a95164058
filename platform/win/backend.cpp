// The backend in use, and what the other platform subsystems get from the window layer.
#include "platform/win/backend.h"
#include "platform/win/native.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {
std::unique_ptr<Backend>& slot() {
  static std::unique_ptr<Backend> b;
  return b;
}
int g_modifiers = 0;
}  // namespace

Backend& backend() {
  if (!slot()) slot() = MakeSdlBackend();
  return *slot();
}

bool WindowSystemMissing() { return slot() && !slot()->available(); }

void SetBackend(std::unique_ptr<Backend> b) { slot() = b ? std::move(b) : MakeSdlBackend(); }

int HeldModifiers() { return g_modifiers; }
void SetHeldModifiers(int mods) { g_modifiers = mods; }

SDL_Window* NativeWindowOf(HWND hwnd) {
  HWND top = TopLevelOf(hwnd);
  WindowData* d = Lookup(top);
  return d && d->native ? backend().sdlWindow(top) : nullptr;
}

bool PresentToWindow(HWND hwnd, const uint32_t* pixels, int width, int height, int pitch,
                     const RECT& src, const RECT& dst) {
  HWND top = TopLevelOf(hwnd);
  WindowData* d = Lookup(top);
  if (!d || !d->native || !pixels || width <= 0 || height <= 0 || pitch < width * 4) return false;
  if (src.left < 0 || src.top < 0 || src.right > width || src.bottom > height ||
      src.left >= src.right || src.top >= src.bottom || dst.left >= dst.right ||
      dst.top >= dst.bottom)
    return false;
  const bool ok = backend().present(top, pixels, width, height, pitch, src, dst);
  NoteFramePresented();
  return ok;
}

bool WindowHasForeground(HWND hwnd) {
  // The active window is the foreground: a window just shown is active at once, as on the
  // desktop, and loses it when the system's focus goes elsewhere or a modal box opens.
  HWND top = TopLevelOf(hwnd);
  return top && ActiveWindow() == top;
}

}  // namespace platform
