// The tests' backend: windows live in memory only, input comes from the tests.
#include <map>

#include "platform/win/backend.h"
#include "platform/win/dialog_state.h"
#include "platform/win/queue.h"
#include "platform/win/system.h"
#include "platform/win/testing.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

using testing::Picture;
using testing::ShownBox;

// Windows get no native counterpart: per-window maps hold what a real backend would keep on
// screen, and the functions in the testing namespace below read and change them directly.
class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(int w, int h, RECT work) : screen_{0, 0, w, h}, work_(work) {}
  bool available() override { return true; }
  bool createNative(HWND hwnd) override {
    // The window must already be in the live table, as the lookup result is used unchecked.
    Lookup(hwnd)->native = this;
    focus_[hwnd] = false;
    return true;
  }
  void destroyNative(HWND hwnd) override {
    focus_.erase(hwnd);
    fullscreen_.erase(hwnd);
    pictures_.erase(hwnd);
  }
  void syncNative(HWND) override {}
  void focusNative(HWND hwnd) override {
    // Clearing the other entries first leaves one window at most with the system focus.
    for (auto& f : focus_) f.second = false;
    focus_[hwnd] = true;
  }
  bool present(HWND hwnd, const uint32_t* pixels, int width, int height, int pitch, const RECT& src,
               const RECT& dst) override {
    // Keeps a copy, so the caller may reuse its buffer. The pitch counts bytes and the copy has no
    // row padding: with width 100 and pitch 512, row 2 starts at source index 256 but at index 200
    // of the copy.
    Picture& p = pictures_[hwnd];
    p.width = width;
    p.height = height;
    p.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        p.pixels[size_t(y) * width + x] = pixels[size_t(y) * (size_t(pitch) / 4) + x];
    p.src = src;
    p.dst = dst;
    ++p.presents;
    return true;
  }
  void redraw(HWND) override {}
  void pump(DWORD ms) override {
    if (ms == 0) return;
    ThreadQueue& q = CurrentQueue();
    std::unique_lock<std::mutex> lock(q.mutex);
    // An INFINITE wait is cut to 50 ms, so pump can return with no work waiting. The predicate
    // ends the wait early, or skips it when work is already queued.
    q.cv.wait_for(lock, std::chrono::milliseconds(ms == INFINITE ? 50 : ms),
                  [&q] { return HasWork(q); });
  }
  void wake() override {
    if (MainThreadId()) QueueOf(MainThreadId())->cv.notify_all();
  }
  RECT screen() override { return screen_; }
  RECT workArea() override { return work_; }
  // The count test keeps operator[] from adding an entry for an unknown window.
  bool hasSystemFocus(HWND hwnd) override { return focus_.count(hwnd) && focus_[hwnd]; }
  SDL_Window* sdlWindow(HWND) override { return nullptr; }
  void baseUnits(int, int* x, int* y) override {
    *x = 6;
    *y = 13;
  }
  // Width goes by bytes, not characters: "OK" is 12 pixels wide, and one three-byte UTF-8
  // character is 18.
  void measure(const std::string& text, int, int* w, int* h) override {
    *w = int(text.size()) * 6;
    *h = 13;
  }
  std::string clipboardText() override { return clipboard_; }
  void setClipboardText(const std::string& text) override { clipboard_ = text; }
  void textInput(HWND, bool, const RECT&) override {}
  std::string composition() override { return ""; }
  void setFullscreen(HWND hwnd, bool on) override { fullscreen_[hwnd] = on; }
  bool fullscreen(HWND hwnd) override { return fullscreen_.count(hwnd) && fullscreen_[hwnd]; }

  std::string clipboard_;

  std::map<HWND, bool> focus_, fullscreen_;
  std::map<HWND, Picture> pictures_;
  RECT screen_, work_;
};

// Not owning: the object belongs to the backend slot filled by SetBackend. Null means that the
// headless backend was never installed, and the recording functions then do nothing.
HeadlessBackend* g_headless = nullptr;
std::function<void(HWND)> g_modalHook;
std::vector<ShownBox> g_shown;

}  // namespace

void ModalShown(HWND dialog) {
  if (!g_headless) return;
  WindowData* d = Lookup(dialog);
  ShownBox box;
  box.caption = d->text;
  box.owner = d->owner;
  for (HWND c : d->children) {
    box.controlTexts.push_back(c->text);
    // With several text controls, the last one's text is kept.
    if (d->dialog->messageBox && KindOf(c) == ControlKind::Text) box.text = c->text;
  }
  // Recorded before the hook runs, so the hook already finds this box in ShownBoxes. Without a
  // hook, Enter answers the dialog.
  g_shown.push_back(box);
  if (g_modalHook)
    g_modalHook(dialog);
  else
    testing::PressKey(VK_RETURN);
}

// There is no dialog to answer, so neither the hook nor a key press follows.
void BoxWithoutWindow(const std::string& caption, const std::string& text) {
  if (!g_headless) return;
  ShownBox box;
  box.caption = caption;
  box.text = text;
  g_shown.push_back(box);
}

namespace testing {

void UseHeadlessWindows(int screenW, int screenH, RECT workArea) {
  ResetWindowTables();
  auto b = std::make_unique<HeadlessBackend>(screenW, screenH, workArea);
  // The raw pointer must be taken before the move, which leaves b empty.
  g_headless = b.get();
  SetBackend(std::move(b));
  g_shown.clear();
  g_modalHook = nullptr;
}

// Keeps the installed backend, and empties the queue of the calling thread only.
void ResetWindows() {
  ResetWindowTables();
  ThreadQueue& q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.posted.clear();
  q.input.clear();
  q.timers.clear();
  q.quit = false;
  q.emptyPeeks = 0;
  g_shown.clear();
  g_modalHook = nullptr;
}

// Sends key down, then any typed character, then key up, all to the target chosen at the start.
// Shift affects letters only: 'A' (65) gives 'a' (97) without it, while '1' stays "1" either way.
void PressKey(int vk, bool alt, bool shift) {
  HWND target = FocusWindow();
  if (!target) target = ActiveWindow();
  HWND top = HostOf(TopLevelOf(target));
  const int mods = (alt ? kModAlt : 0) | (shift ? kModShift : 0);
  SetHeldModifiers(mods);
  DeliverKey(top, target, vk, true, false, mods, 0);
  // The character the key types, as the system gives it after the key.
  std::string text;
  if (vk >= 'A' && vk <= 'Z') text = char(shift ? vk : vk - 'A' + 'a');
  if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) text = char(vk);
  if (!text.empty()) DeliverText(target, text);
  DeliverKey(top, target, vk, false, false, mods, 0);
}

void TypeText(const std::string& utf8) {
  // Clears the modifiers that an earlier PressKey left set.
  SetHeldModifiers(0);
  DeliverKey(nullptr, nullptr, 0, false, false, 0, 0);  // a key up: none is held with Alt
  DeliverText(FocusWindow(), utf8);
}

void PressPadButton(int vk) {
  DeliverPadButton(vk, true);
  DeliverPadButton(vk, false);
}

bool Fullscreen(HWND top) { return g_headless && g_headless->fullscreen(top); }

void SystemFocus(HWND top, bool focused) {
  if (!g_headless) return;
  if (focused) {
    g_headless->focusNative(top);
    HWND dialog = TopDialogOf(top);
    HWND target = dialog ? dialog : top;
    // An open modal dialog takes the activation in place of its host window; a disabled target is
    // not activated.
    if (Lookup(target) && Lookup(target)->enabled) SetActive(target);
  } else {
    g_headless->focus_[top] = false;
    HWND active = ActiveWindow();
    // Losing focus deactivates only a window that is this one or is hosted by it, so activation
    // elsewhere stays.
    if (active && (active == top || HostOf(active) == top)) SetActive(nullptr);
  }
}

void ClickCloseBox(HWND top) {
  HWND dialog = TopDialogOf(top);
  // Posted, not sent, so nothing closes until the message is taken from the queue.
  PostMessageA(dialog ? dialog : top, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void ResizeClient(HWND top, int width, int height) {
  WindowData* d = Lookup(top);
  if (!d) return;
  const FrameMetrics m = MetricsFor(d->style, d->exStyle);
  // SetWindowPos takes the outer size: with 4-pixel left and right borders, a client width of 640
  // becomes 648. SWP_NOMOVE makes it ignore the zero position.
  SetWindowPos(top, nullptr, 0, 0, width + m.left + m.right, height + m.top + m.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The pointer leads into the backend's map: the next present overwrites the picture, and
// destroying the window ends it.
const Picture* LastPicture(HWND top) {
  if (!g_headless) return nullptr;
  auto it = g_headless->pictures_.find(top);
  return it == g_headless->pictures_.end() ? nullptr : &it->second;
}

bool HasTimer(HWND hwnd, uintptr_t id) {
  WindowData* d = Lookup(hwnd);
  if (!d) return false;
  // Timers sit in the queue of the window's own thread, which may not be the caller's.
  ThreadQueue* q = QueueOf(d->threadId);
  std::lock_guard<std::mutex> lock(q->mutex);
  for (const Timer& t : q->timers)
    if (t.hwnd == hwnd && t.id == id) return true;
  return false;
}

// An empty function brings back the default answer, Enter.
void SetModalHook(std::function<void(HWND)> hook) { g_modalHook = std::move(hook); }
const std::vector<ShownBox>& ShownBoxes() { return g_shown; }

}  // namespace testing
}  // namespace platform
