// The SDL backend: one SDL window with a renderer per top-level window. SDL events
// become window messages; the last picture shown in a window is kept so that it can be
// drawn again, with any open dialog over it.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/win/backend.h"
#include "platform/win/dialog_paint.h"
#include "platform/win/dialog_state.h"
#include "platform/win/icon.h"
#include "platform/win/native.h"
#include "platform/win/queue.h"
#include "platform/win/system.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

// Null until SetInputDeviceHook is called; handle() tests it before each call, so device events
// with no hook registered are dropped.
InputDeviceHook g_inputDeviceHook = nullptr;

// The SDL side of one top-level window. createNative() allocates it and hangs it on
// WindowData::native; destroyNative() frees it and clears that pointer.
struct Native {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;
  int pictureW = 0, pictureH = 0;
  // `src` is in pixels of the texture, not always of the caller's picture: stretch() rewrites it
  // once the texture holds the stretched result. `dst` is in client coordinates.
  SDL_Rect src{0, 0, 0, 0}, dst{0, 0, 0, 0};
  // False while the texture has no contents yet or could not be made; redraw() then draws black
  // under the dialogs.
  bool hasPicture = false;
  // What was last handed to SDL, so that nothing is applied twice.
  std::string title;
  bool bordered = true, resizable = false, shown = false;
  // These also filter SDL's echoes: a move or size event that reports the values already stored
  // here came from syncNative() and is ignored in window().
  int w = -1, h = -1, x = INT32_MIN, y = INT32_MIN;
  DialogPainter* painter = nullptr;
  bool software = false;            // SDL's software renderer draws this window
  // Kept between frames, so that its memory is reused while the target size stays the same.
  std::vector<uint32_t> stretched;  // the picture stretched to the target's size
};

// True when the renderer draws through OpenGL that a processor rasterizes (Mesa's llvmpipe,
// softpipe or swrast, as under a virtual X server): that costs far more than SDL's own
// software renderer does for the same picture.
bool RasterizesOnTheProcessor(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  // Only the first six letters are compared, so SDL's "opengles2" renderer is examined as well as
  // "opengl".
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  // glGetString answers for the GL context current on this thread, so this check belongs straight
  // after the renderer is made. Whatever cannot be found out counts as not rasterized on the
  // processor.
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!getString) return false;
  const char* name = reinterpret_cast<const char*>(getString(0x1F01));  // GL_RENDERER
  if (!name) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (std::strstr(name, soft)) return true;
  return false;
}

// Window state flows both ways here. syncNative() pushes changes of WindowData out to SDL, and
// pump() hands SDL's events to handle(), which writes moves and sizes back into WindowData and
// turns the rest into messages. Both sides compare with the values in Native, which stops a change
// from bouncing back.
class SdlBackend : public Backend {
 public:
  ~SdlBackend() override = default;

  // A renderer that waits for vertical sync; SDL's software renderer when there is none,
  // or when the only one is OpenGL rasterized on the processor.
  SDL_Renderer* makeRenderer(SDL_Window* window) {
    // Once OpenGL has proved to be rasterized on the processor, later windows skip the trial. A
    // renderer that merely failed to open does not set the flag, so the next window tries again.
    if (!softwareOnly_) {
      SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
      if (renderer && !RasterizesOnTheProcessor(renderer)) return renderer;
      if (renderer) {
        // An SDL window can have only one renderer, so this one has to go before the software
        // renderer is created below.
        SDL_DestroyRenderer(renderer);
        softwareOnly_ = true;
      }
    }
    return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }

  // SDL is opened on the first call and the outcome is remembered in `state_`. A failure is
  // therefore reported once and not tried again.
  bool available() override {
    if (state_ == 0) {
      // The hints take effect only if set before SDL_InitSubSystem. With this one SDL leaves
      // SIGINT and SIGTERM alone instead of turning them into SDL_QUIT, an event handle() has no
      // case for.
      SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
      // The software renderer writes straight into the window system's own framebuffer,
      // not through another renderer.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      // Only a window system the player can see; without one SDL would fall back to drawing
      // off the screen, and the game would run on unseen. SDL_VIDEODRIVER still chooses.
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "x11,wayland" : "x11");
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        const char* display = std::getenv("DISPLAY");
        // With a driver chosen by hand, SDL's own error tells more than the state of DISPLAY does,
        // so that case is tested first.
        if (std::getenv("SDL_VIDEODRIVER"))
          std::fprintf(stderr, "quarbo: cannot open a window: %s\n", SDL_GetError());
        else if (!display || !*display)
          std::fprintf(stderr, "quarbo: cannot open a window: no display (DISPLAY is not set)\n");
        else
          std::fprintf(stderr, "quarbo: cannot open a window: cannot open display %s\n", display);
        state_ = -1;
      } else {
        // An event type of our own, known only at run time: wake() pushes it to end a wait in
        // pump(), and handle() discards it.
        wakeEvent_ = SDL_RegisterEvents(1);
        state_ = 1;
        // Game controllers are read with the keyboard; without them the keyboard still flies.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
          std::fprintf(stderr, "quarbo: no game controllers: %s\n", SDL_GetError());
      }
    }
    return state_ == 1;
  }

  // `hwnd` must be a known window, since its data is used unchecked. On failure everything made so
  // far is released and WindowData::native is left untouched.
  bool createNative(HWND hwnd) override {
    WindowData* d = Lookup(hwnd);
    RECT c = ClientRectOnScreen(hwnd);
    // The window starts hidden whatever its style; syncNative() shows it when WindowData::visible
    // is set and `shown` is still false.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    // WS_CAPTION is a mask of several bits, so all of them must be present; a plain non-zero test
    // would take a window with only a border for one with a title bar.
    if ((d->style & WS_CAPTION) != WS_CAPTION) flags |= SDL_WINDOW_BORDERLESS;
    if (d->style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    auto* n = new Native;
    n->window = SDL_CreateWindow(d->text.c_str(), c.left, c.top, std::max(1, int(c.right - c.left)),
                                 std::max(1, int(c.bottom - c.top)), flags);
    if (!n->window) {
      std::fprintf(stderr, "quarbo: cannot open a window: %s\n", SDL_GetError());
      delete n;
      return false;
    }
    n->renderer = makeRenderer(n->window);
    SDL_RendererInfo info;
    n->software = n->renderer && SDL_GetRendererInfo(n->renderer, &info) == 0 &&
                  (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (!n->renderer) {
      std::fprintf(stderr, "quarbo: cannot draw in the window: %s\n", SDL_GetError());
      SDL_DestroyWindow(n->window);
      delete n;
      return false;
    }
    n->painter = new DialogPainter(n->renderer);
    // Records what the window was created with, so that the first syncNative() applies only what
    // has changed since.
    n->title = d->text;
    n->bordered = !(flags & SDL_WINDOW_BORDERLESS);
    n->resizable = (flags & SDL_WINDOW_RESIZABLE) != 0;
    n->w = int(c.right - c.left);
    n->h = int(c.bottom - c.top);
    n->x = int(c.left);
    n->y = int(c.top);
    setIcon(n, d->icon);
    d->native = n;
    // SDL events carry only a window id; this entry lets windowFor() find the HWND again.
    byId_[SDL_GetWindowID(n->window)] = hwnd;
    return true;
  }

  void destroyNative(HWND hwnd) override {
    Native* n = native(hwnd);
    if (!n) return;
    // The order matters: the id can be read only while the SDL window exists, and the painter and
    // the texture depend on the renderer, which in turn belongs to the window.
    byId_.erase(SDL_GetWindowID(n->window));
    delete n->painter;
    if (n->picture) SDL_DestroyTexture(n->picture);
    SDL_DestroyRenderer(n->renderer);
    SDL_DestroyWindow(n->window);
    delete n;
    // From here on native() returns null for this window, so later calls such as redraw() do
    // nothing.
    Lookup(hwnd)->native = nullptr;
  }

  // Brings the SDL window in line with WindowData, one property at a time and only where it
  // differs from what SDL was last given. Showing comes last, so the window appears with its
  // title, border, size and place already set.
  void syncNative(HWND hwnd) override {
    Native* n = native(hwnd);
    if (!n) return;
    WindowData* d = Lookup(hwnd);
    if (n->title != d->text) {
      n->title = d->text;
      SDL_SetWindowTitle(n->window, d->text.c_str());
    }
    const bool bordered = (d->style & WS_CAPTION) == WS_CAPTION;
    if (bordered != n->bordered) {
      n->bordered = bordered;
      SDL_SetWindowBordered(n->window, bordered ? SDL_TRUE : SDL_FALSE);
    }
    const bool resizable = (d->style & WS_THICKFRAME) != 0;
    if (resizable != n->resizable) {
      n->resizable = resizable;
      SDL_SetWindowResizable(n->window, resizable ? SDL_TRUE : SDL_FALSE);
    }
    const RECT c = ClientRectOnScreen(hwnd);
    const int w = std::max(1, int(c.right - c.left)), h = std::max(1, int(c.bottom - c.top));
    // The new size is stored before SDL is told, so the SIZE_CHANGED event that follows matches it
    // and sends no second WM_SIZE. The position below works the same way.
    if (w != n->w || h != n->h) {
      n->w = w;
      n->h = h;
      SDL_SetWindowSize(n->window, w, h);
    }
    if (c.left != n->x || c.top != n->y) {
      n->x = int(c.left);
      n->y = int(c.top);
      SDL_SetWindowPosition(n->window, n->x, n->y);
    }
    if (d->visible != n->shown) {
      n->shown = d->visible;
      if (d->visible)
        SDL_ShowWindow(n->window);
      else
        SDL_HideWindow(n->window);
    }
  }

  // This only asks the window system. The program's own active window and focus change later, when
  // SDL_WINDOWEVENT_FOCUS_GAINED arrives in window().
  void focusNative(HWND hwnd) override {
    if (Native* n = native(hwnd)) SDL_RaiseWindow(n->window);
  }

  // Copies the picture into the window's texture and shows it at once through redraw(). The
  // caller's pixels are read only during this call.
  bool present(HWND hwnd, const uint32_t* pixels, int width, int height, int pitch, const RECT& src,
               const RECT& dst) override {
    Native* n = native(hwnd);
    if (!n) return false;
    n->src = {int(src.left), int(src.top), int(src.right - src.left), int(src.bottom - src.top)};
    n->dst = {int(dst.left), int(dst.top), int(dst.right - dst.left), int(dst.bottom - dst.top)};
    // When the software renderer would have to scale, the texture gets the size of the target
    // instead of the picture. For example, a 640x480 source shown at 1280x960 gets a 1280x960
    // texture, while at 640x480 the texture is as large as the whole picture and `src` selects the
    // part.
    const bool stretchHere = n->software && (n->src.w != n->dst.w || n->src.h != n->dst.h);
    const int textureW = stretchHere ? n->dst.w : width;
    const int textureH = stretchHere ? n->dst.h : height;
    if (!n->picture || n->pictureW != textureW || n->pictureH != textureH) {
      if (n->picture) SDL_DestroyTexture(n->picture);
      // The size is zeroed and `hasPicture` cleared before the result is checked, so a failed
      // creation leaves no stale state and the next call tries again.
      n->pictureW = n->pictureH = 0;
      n->picture = SDL_CreateTexture(n->renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, textureW, textureH);
      n->hasPicture = false;
      if (!n->picture) return false;
      // The pixels are 0x00RRGGBB, so their alpha byte is zero; with blending on, the picture
      // would be invisible.
      SDL_SetTextureBlendMode(n->picture, SDL_BLENDMODE_NONE);
      n->pictureW = textureW;
      n->pictureH = textureH;
    }
    if (stretchHere)
      stretch(n, pixels, pitch);
    else
      SDL_UpdateTexture(n->picture, nullptr, pixels, pitch);
    n->hasPicture = true;
    redraw(hwnd);
    return true;
  }

  // SDL's software renderer stretches with a rounding of its own; the source rectangle is
  // stretched here instead, nearest pixel by the centre of each target pixel (as an
  // accelerated renderer samples), into the texture of the target's size.
  static void stretch(Native* n, const uint32_t* pixels, int pitch) {
    const int w = n->dst.w, h = n->dst.h;
    n->stretched.resize(size_t(w) * size_t(h));
    std::vector<int> column(static_cast<size_t>(w));
    // The centre of target pixel x is (2x+1)/(2w) of the way across. Stretching 2 pixels to 4
    // gives 2/8, 6/8, 10/8 and 14/8, so columns 0, 0, 1, 1; shrinking 4 to 2 gives columns 1 and
    // 3. The result stays below src.w, and the 64-bit product cannot overflow for large sizes.
    // Columns are worked out once and reused for every row.
    for (int x = 0; x < w; ++x)
      column[size_t(x)] = n->src.x + int((int64_t(2 * x + 1) * n->src.w) / (int64_t(2) * w));
    for (int y = 0; y < h; ++y) {
      const int sy = n->src.y + int((int64_t(2 * y + 1) * n->src.h) / (int64_t(2) * h));
      // `pitch` is in bytes and the pointer steps in pixels: a pitch of 2560 moves 640 pixels per
      // row.
      const uint32_t* row = pixels + size_t(sy) * (size_t(pitch) / 4);
      uint32_t* out = n->stretched.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) out[x] = row[column[size_t(x)]];
    }
    SDL_UpdateTexture(n->picture, nullptr, n->stretched.data(), w * 4);
    // The texture now holds just the stretched part, so redraw() copies all of it one to one. This
    // must follow the loops, which still read the original rectangle.
    n->src = {0, 0, w, h};
  }

  // Builds the whole frame anew each time, because SDL does not promise to keep the old contents
  // after SDL_RenderPresent. What the picture does not cover is black.
  void redraw(HWND hwnd) override {
    Native* n = native(hwnd);
    if (!n) return;
    SDL_SetRenderDrawColor(n->renderer, 0, 0, 0, 255);
    SDL_RenderClear(n->renderer);
    if (n->hasPicture) SDL_RenderCopy(n->renderer, n->picture, &n->src, &n->dst);
    const RECT origin = ClientRectOnScreen(hwnd);
    // Only windows of the calling thread are looked at, so a dialog is drawn only when this runs
    // on the thread that owns it.
    for (HWND w : WindowsOfThread(GetCurrentThreadId())) {
      WindowData* d = Lookup(w);
      // Dialogs are painted at screen positions less this window's client origin. Those flagged as
      // `page`, hidden, being destroyed or hosted by another window are left out.
      if (d && d->dialog && !d->dialog->page && d->visible && !d->destroying && HostOf(w) == hwnd)
        n->painter->paint(w, int(origin.left), int(origin.top));
    }
    SDL_RenderPresent(n->renderer);
  }

  // Waits at most `ms` for the first event, then drains the queue without waiting. Handling an
  // event can call window procedures directly, as a move or a resize does. Without a display it
  // returns at once, whatever `ms` is.
  void pump(DWORD ms) override {
    if (!available()) return;
    SDL_Event e;
    bool got;
    if (ms == 0)
      got = SDL_PollEvent(&e) == 1;
    else if (ms == INFINITE)
      got = SDL_WaitEvent(&e) == 1;
    else
      got = SDL_WaitEventTimeout(&e, int(ms)) == 1;
    while (got) {
      handle(e);
      got = SDL_PollEvent(&e) == 1;
    }
  }

  // May be called from another thread, as SDL_PushEvent allows. It reads `state_` rather than
  // calling available(), so that a wake-up never opens SDL on the wrong thread.
  void wake() override {
    if (state_ != 1) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
  }

  // Bounds of the first display, or 640x480 at the origin when there is none to ask. SDL gives a
  // size and RECT an exclusive edge: x 1920 with width 1920 becomes right 3840.
  RECT screen() override {
    SDL_Rect r;
    if (!available() || SDL_GetDisplayBounds(0, &r) != 0) return {0, 0, 640, 480};
    return {r.x, r.y, r.x + r.w, r.y + r.h};
  }

  RECT workArea() override {
    SDL_Rect r;
    if (!available() || SDL_GetDisplayUsableBounds(0, &r) != 0) return screen();
    return {r.x, r.y, r.x + r.w, r.y + r.h};
  }

  // Asks SDL, not the window layer's own idea of the active window. DeliverPadButton() relies on
  // it, since a controller event names no window.
  bool hasSystemFocus(HWND hwnd) override {
    Native* n = native(hwnd);
    return n && (SDL_GetWindowFlags(n->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  }

  SDL_Window* sdlWindow(HWND hwnd) override {
    Native* n = native(hwnd);
    return n ? n->window : nullptr;
  }

  void baseUnits(int pointSize, int* x, int* y) override {
    DialogFonts::Get().baseUnits(pointSize, x, y);
  }

  void measure(const std::string& text, int pointSize, int* w, int* h) override {
    DialogFonts::Get().measure(text, pointSize, false, w, h);
  }
  std::string clipboardText() override {
    if (!available() || !SDL_HasClipboardText()) return "";
    char* t = SDL_GetClipboardText();
    std::string out = t ? t : "";
    // SDL allocated this text, so it must go back through SDL_free once it has been copied.
    SDL_free(t);
    return out;
  }
  void setClipboardText(const std::string& text) override {
    if (available()) SDL_SetClipboardText(text.c_str());
  }
  std::string composition() override { return composition_; }
  void setFullscreen(HWND hwnd, bool on) override {
    Native* n = native(hwnd);
    // The desktop kind of fullscreen keeps the display's mode and resizes the window instead; the
    // new size comes back through SDL_WINDOWEVENT_SIZE_CHANGED. A failure is reported and the
    // window stays as it was.
    if (n && SDL_SetWindowFullscreen(n->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
      std::fprintf(stderr, "quarbo: cannot switch the window %s fullscreen: %s\n", on ? "to" : "from",
                   SDL_GetError());
  }
  bool fullscreen(HWND hwnd) override {
    Native* n = native(hwnd);
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains this bit, so the test holds for the mode
    // setFullscreen() uses.
    return n && (SDL_GetWindowFlags(n->window) & SDL_WINDOW_FULLSCREEN) != 0;
  }
  // SDL's text input is switched for the whole program, so the window is not needed.
  void textInput(HWND, bool on, const RECT& where) override {
    if (!available()) return;
    // Cleared both on starting and on stopping, so that unfinished text from one field does not
    // show up in the next.
    composition_.clear();
    if (!on) {
      SDL_StopTextInput();
      return;
    }
    // The input method places its candidate window under the edit field.
    SDL_Rect r = {int(where.left), int(where.top), int(where.right - where.left),
                  int(where.bottom - where.top)};
    SDL_SetTextInputRect(&r);
    SDL_StartTextInput();
  }

 private:
  // Null for an unknown window as well as for one without an SDL window; callers test for it.
  static Native* native(HWND hwnd) {
    WindowData* d = Lookup(hwnd);
    return d ? static_cast<Native*>(d->native) : nullptr;
  }

  static void setIcon(Native* n, HICON icon) {
    const Icon* i = IconOf(icon);
    const IconImage* img = i ? i->best(32) : nullptr;
    if (!img) return;
    // The surface borrows the icon's pixels without copying them, and SDL only reads them, which
    // is why the const_cast does no harm. SDL_SetWindowIcon makes its own copy, so the surface can
    // be freed right after.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(img->pixels.data()),
                                                        img->width, img->height, 32, img->width * 4,
                                                        SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;
    SDL_SetWindowIcon(n->window, s);
    SDL_FreeSurface(s);
  }

  // Null for an id no longer in the map, as when an event was queued before its window was
  // destroyed.
  HWND windowFor(Uint32 id) {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
  }

  void updateModifiers(Uint16 mod) {
    // KMOD_ALT covers both Alt keys, so AltGr reported as the right Alt counts as Alt here; key()
    // adds the flag that tells them apart.
    SetHeldModifiers(((mod & KMOD_SHIFT) ? kModShift : 0) | ((mod & KMOD_CTRL) ? kModCtrl : 0) |
                     ((mod & KMOD_ALT) ? kModAlt : 0));
  }

  void handle(const SDL_Event& e) {
    // Tested ahead of the switch because a value known only at run time cannot be a case label.
    // Its work is done once it has ended the wait.
    if (e.type == wakeEvent_) return;
    switch (e.type) {
      case SDL_WINDOWEVENT:
        window(e.window);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        key(e.key);
        break;
      case SDL_TEXTINPUT:
        // The finished text replaces the unfinished one, which must not stay drawn at the caret.
        composition_.clear();
        text(e.text);
        break;
      case SDL_TEXTEDITING:
        // The input method's text in the making, drawn at the caret until it is given.
        composition_ = e.edit.text;
        if (HWND focus = FocusWindow()) Repaint(focus);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) mouse(e.button);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.state & SDL_BUTTON_LMASK) drag(e.motion);
        break;
      case SDL_JOYDEVICEADDED:
      case SDL_JOYDEVICEREMOVED:
        if (g_inputDeviceHook) g_inputDeviceHook();
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        padButton(e.cbutton);
        break;
      default:
        break;
    }
  }

  void window(const SDL_WindowEvent& w) {
    HWND hwnd = windowFor(w.windowID);
    WindowData* d = Lookup(hwnd);
    if (!d) return;
    Native* n = native(hwnd);
    const FrameMetrics m = MetricsFor(d->style, d->exStyle);
    switch (w.event) {
      case SDL_WINDOWEVENT_EXPOSED:
        d->invalid = true;
        redraw(hwnd);
        break;
      case SDL_WINDOWEVENT_MOVED: {
        const int width = int(d->frame.right - d->frame.left),
                  height = int(d->frame.bottom - d->frame.top);
        // Already known, either because syncNative() asked for it or because it is a repeat;
        // sending WM_MOVE again would be wrong.
        if (w.data1 == n->x && w.data2 == n->y) break;
        n->x = w.data1;
        n->y = w.data2;
        // SDL reports where the client area is, while `frame` is the outer rectangle. With margins
        // of 4 left and 24 above, a move to (100, 100) puts the frame's corner at (96, 76); its
        // size is kept.
        d->frame = {w.data1 - m.left, w.data2 - m.top, w.data1 - m.left + width,
                    w.data2 - m.top + height};
        POINT p = {0, 0};
        ClientToScreen(hwnd, &p);
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
        break;
      }
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (w.data1 == n->w && w.data2 == n->h) break;
        n->w = w.data1;
        n->h = w.data2;
        // The reverse of taking the client area out of the frame: left 96, margins 4 and 4 and a
        // client width of 640 give right 744.
        d->frame.right = d->frame.left + m.left + m.right + w.data1;
        d->frame.bottom = d->frame.top + m.top + m.bottom + w.data2;
        d->invalid = true;
        SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w.data1, w.data2));
        // The window procedure has run by now; redraw() looks the window up again, so it does
        // nothing if the window was destroyed meanwhile.
        redraw(hwnd);
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: {
        // Modifier keys may have been pressed or released while another program had the keyboard,
        // and no key event told us.
        updateModifiers(Uint16(SDL_GetModState()));
        HWND dialog = TopDialogOf(hwnd);
        HWND target = dialog ? dialog : hwnd;
        // An open dialog takes the activation in place of its host. A disabled target gets neither
        // activation nor focus.
        if (Lookup(target) && Lookup(target)->enabled) {
          SetActive(target);
          HWND focus = FocusWindow();
          // A focus already inside the target is kept, so coming back to the program does not
          // throw the player out of an edit field.
          if (!focus || (TopLevelOf(focus) != target))
            SetFocusWindow(target == hwnd ? hwnd : FirstFocus(target));
          // The activation is sent, not posted: a loop waiting in GetMessage would sleep on
          // until the next input. A posted no-op lets it see the window active at once.
          PostMessageA(target, WM_NULL, 0, 0);
        }
        break;
      }
      case SDL_WINDOWEVENT_FOCUS_LOST: {
        HWND active = ActiveWindow();
        // Only when the active window is this one or is hosted by it, so a loss reported after
        // another window became active does not undo that.
        if (active && (active == hwnd || HostOf(active) == hwnd)) SetActive(nullptr);
        break;
      }
      case SDL_WINDOWEVENT_CLOSE: {
        HWND dialog = TopDialogOf(hwnd);
        // The request goes to the dialog when one is open. It is only posted, and the SDL window
        // stays until destroyNative().
        PostMessageA(dialog ? dialog : hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
      }
      default:
        break;
    }
  }

  // The first child, in the order of the dialog's list, that is visible, enabled and a tab stop;
  // the dialog itself when there is none. `dialog` must be a known window.
  static HWND FirstFocus(HWND dialog) {
    WindowData* d = Lookup(dialog);
    for (HWND c : d->children)
      if (c->visible && c->enabled && (c->style & WS_TABSTOP)) return c;
    return dialog;
  }

  void key(const SDL_KeyboardEvent& k) {
    HWND top = windowFor(k.windowID);
    if (!top) return;
    // Must come before HeldModifiers() is read below, so that the key is delivered with the
    // modifiers of its own event.
    updateModifiers(k.keysym.mod);
    const int vk = VirtualKeyFromSdl(int(k.keysym.sym), int(k.keysym.scancode));
    if (vk == 0) return;
    // AltGr types: SDL names it as a key of its own, or as the right Alt.
    const Uint16 m = k.keysym.mod;
    // The right Alt alone counts as AltGr and so types; with the left Alt held too it is an
    // ordinary Alt chord.
    const bool altGr = (m & KMOD_MODE) || ((m & KMOD_RALT) && !(m & KMOD_LALT));
    const int mods = HeldModifiers() | (altGr ? kModAltGr : 0);
    // The target may be null when nothing has the focus. The call is made all the same, because
    // DeliverKey() handles F11 without one.
    DeliverKey(top, InputTarget(top), vk, k.type == SDL_KEYDOWN, k.repeat != 0, mods,
               int(k.keysym.scancode));
  }

  // A controller's button, named as the dialogs take it; others are the game's alone.
  static void padButton(const SDL_ControllerButtonEvent& b) {
    int vk = 0;
    switch (b.button) {
      case SDL_CONTROLLER_BUTTON_START: vk = VK_GAMEPAD_MENU; break;
      case SDL_CONTROLLER_BUTTON_A: vk = VK_GAMEPAD_A; break;
      case SDL_CONTROLLER_BUTTON_DPAD_UP: vk = VK_GAMEPAD_DPAD_UP; break;
      case SDL_CONTROLLER_BUTTON_DPAD_DOWN: vk = VK_GAMEPAD_DPAD_DOWN; break;
      case SDL_CONTROLLER_BUTTON_DPAD_LEFT: vk = VK_GAMEPAD_DPAD_LEFT; break;
      case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: vk = VK_GAMEPAD_DPAD_RIGHT; break;
      default: return;
    }
    DeliverPadButton(vk, b.state == SDL_PRESSED);
  }

  // Follows the key's own event, so DeliverText() still sees whether that key went down with Alt.
  // One event can hold several characters.
  void text(const SDL_TextInputEvent& t) {
    HWND top = windowFor(t.windowID);
    if (top) DeliverText(InputTarget(top), t.text);
  }

  void mouse(const SDL_MouseButtonEvent& b) {
    HWND top = windowFor(b.windowID);
    if (!top) return;
    const UINT msg = b.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    const RECT origin = ClientRectOnScreen(top);
    // The click goes through screen coordinates because a dialog has its own origin. With the
    // host's client area at (100, 100), a click at (50, 60) is (150, 160) on screen, and (30, 30)
    // in a dialog whose client area starts at (120, 130).
    POINT screenPt = {origin.left + b.x, origin.top + b.y};
    if (HWND dialog = TopDialogOf(top)) {
      WindowData* d = Lookup(dialog);
      const RECT client = ClientRectOnScreen(dialog);
      if (DialogPainter::InCloseBox(dialog, screenPt)) {
        // Closes on release; the press is swallowed, so the dialog never sees a click on its close
        // box.
        if (msg == WM_LBUTTONUP) PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      }
      if (screenPt.x < client.left || screenPt.y < client.top || screenPt.x >= client.right ||
          screenPt.y >= client.bottom) {
        // A click beside a modal box: the box keeps the input.
        if (msg == WM_LBUTTONUP && d->dialog->pressed)
          PostInput(dialog, msg, 0, MAKELPARAM(-1, -1));
        return;
      }
      PostInput(dialog, msg, 0, MAKELPARAM(screenPt.x - client.left, screenPt.y - client.top));
      return;
    }
    PostInput(top, msg, 0, MAKELPARAM(b.x, b.y));
  }

  // A drag with the left button held, inside a modal box: it may extend a selection.
  void drag(const SDL_MouseMotionEvent& m) {
    HWND top = windowFor(m.windowID);
    HWND dialog = top ? TopDialogOf(top) : nullptr;
    if (!dialog) return;
    const RECT origin = ClientRectOnScreen(top), client = ClientRectOnScreen(dialog);
    // Unlike a click, the position is not checked against the box, so it can be negative or beyond
    // the edge while a selection is dragged outward.
    PostInput(dialog, WM_MOUSEMOVE, 0,
              MAKELPARAM(origin.left + m.x - client.left, origin.top + m.y - client.top));
  }
  std::string composition_;
  // 0 before SDL has been tried, 1 when it is open, -1 when it failed.
  int state_ = 0;
  bool softwareOnly_ = false;  // the OpenGL renderer was found to rasterize on the processor
  Uint32 wakeEvent_ = 0;
  std::map<Uint32, HWND> byId_;
};

}  // namespace

// Opens nothing yet: SDL starts with the first call that goes through available().
std::unique_ptr<Backend> MakeSdlBackend() { return std::make_unique<SdlBackend>(); }
void SetInputDeviceHook(InputDeviceHook hook) { g_inputDeviceHook = hook; }

}  // namespace platform
