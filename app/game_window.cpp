/*
 * Runs the game window through its whole life: creation together with the display, messages and
 * frames, shutdown, and a rebuild in the middle of play. QuarboMain makes the window and enters
 * RunMainLoop, which handles waiting messages first and runs a frame when there are none. The
 * window procedure starts the setup thread from the title screen and joins it before WM_USER
 * starts the game or WM_USER + 1 closes the window. AppState decides which messages take effect,
 * and Rebuilding keeps the destruction of the old window from ending the program.
 */
#include "app/game_window.h"

#include "app/about.h"
#include "core/resource_ids.h"
#include "core/shell.h"
#include "core/test_hooks.h"
#include "core/world.h"
#include "display/display.h"
#include "display/draw.h"
#include "game/fragments.h"
#include "game/frame.h"
#include "game/receive.h"
#include "input/keyboard.h"
#include "net/session.h"
#include "net/wizard.h"
#include "platform/win/message.h"
#include "platform/win/system.h"
#include "sound/ship_sounds.h"
#include "sound/sound.h"

const char kGameWindowClass[] = "Quarbo";

namespace {

constexpr int kClientWidth = 640;
constexpr int kClientHeight = 480;
constexpr uintptr_t kPollTimer = 1;
constexpr UINT kPollPeriod = 1000;

void UpdateWindowRect(HWND hwnd) {
  RECT client;
  if (!GetClientRect(hwnd, &client)) return;
  // Client coordinates start at 0, 0, so both corners are converted to give windowRect in screen
  // coordinates.
  POINT topLeft = {client.left, client.top};
  POINT bottomRight = {client.right, client.bottom};
  ClientToScreen(hwnd, &topLeft);
  ClientToScreen(hwnd, &bottomRight);
  windowRect = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

// Between the display object and its surfaces: the framed style, a client area of exactly
// 640 x 480, and the top-left corner inside the work area.
void FitGameWindow() {
  HWND hwnd = GameWindow;
  const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
  SetWindowLongA(
      hwnd, GWL_STYLE,
      LONG((style & ~WS_POPUP) | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX));

  // Grows the client rectangle by the borders of the style just set, which is why the style change
  // comes first. Left and top become negative, so the outer size is the difference of the edges.
  RECT outer = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&outer, DWORD(GetWindowLongA(hwnd, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongA(hwnd, GWL_EXSTYLE)));
  SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);

  RECT work = {0, 0, 0, 0};
  RECT frame = {0, 0, 0, 0};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(hwnd, &frame);
  // Only the left and top edges are kept inside the work area.
  if (frame.left < work.left) frame.left = work.left;
  if (frame.top < work.top) frame.top = work.top;
  SetWindowPos(hwnd, nullptr, frame.left, frame.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void StartSetupThread() {
  // The wizard is modal to the game window; a second Enter must not start another one.
  if (SetupThread) return;
  DWORD id = 0;
  LPTHREAD_START_ROUTINE setup = TestHooks.setupThread ? TestHooks.setupThread : SetupThreadMain;
  SetupThread = CreateThread(nullptr, 0, setup, nullptr, 0, &id);
}

// Clearing the handle after the wait is what lets StartSetupThread make a new thread later.
// Without a thread this does nothing.
void JoinSetupThread() {
  if (!SetupThread) return;
  WaitForSingleObject(SetupThread, INFINITE);
  CloseHandle(SetupThread);
  SetupThread = nullptr;
}

// When the sound cannot be set up, the result is 0 and AppState stays as it was, so the game does
// not start.
LRESULT StartGameRequest() {
  JoinSetupThread();
  StopTitleMusic();
  if (!InitSound()) return 0;
  AppState = Starting;
  StartGame();
  return 1;
}

LRESULT Activate(HWND hwnd, WPARAM wParam) {
  // Destroying and showing windows during a rebuild can bring activation messages. Ignoring them
  // keeps WindowActive as it was and leaves the closed keyboard alone.
  if (Rebuilding) return 0;
  WindowActive = LOWORD(wParam) != WA_INACTIVE ? 1 : 0;
  if (AppState == Playing) {
    // An inactive window gets no frames, because RunMainLoop then blocks in GetMessageA. The timer
    // wakes it once a second so that WM_TIMER keeps the network polled; an active loop polls by
    // itself.
    if (!WindowActive)
      SetTimer(hwnd, kPollTimer, kPollPeriod, nullptr);
    else
      KillTimer(hwnd, kPollTimer);
  }
  if (WindowActive && AppState != Title) SelectShipPalette();
  ReacquireKeyboard();
  return 0;
}

}  // namespace

bool RegisterGameWindowClass() {
  WNDCLASSA wc = {};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = GameWindowProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = ModuleInstance;
  wc.hIcon = LoadIconA(ModuleInstance, MAKEINTRESOURCEA(IDI_QUARBO));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kGameWindowClass;
  return RegisterClassA(&wc) != 0;
}

bool CreateGameWindow() {
  // Starts hidden and as large as the screen; FitGameWindow, passed to CreateDisplay below, gives
  // it its frame and final size.
  GameWindow = CreateWindowExA(WS_EX_APPWINDOW, kGameWindowClass, "Quarbo", WS_POPUP | WS_SYSMENU,
                               0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                               nullptr, nullptr, ModuleInstance, nullptr);
  if (!GameWindow) return false;
  UpdateWindow(GameWindow);
  SetFocus(GameWindow);
  // On this failure GameWindow stays set, which is how RebuildGame tells a missing display from a
  // missing window.
  if (!CreateDisplay(FitGameWindow)) return false;
  CurrentControls = 0;
  ShowWindow(GameWindow, SW_SHOWNORMAL);
  return true;
}

void ShutdownGame() {
  // The order matters: player sounds go before the sound system, and the local player is destroyed
  // while the session is still open. A LocalPlayerId of 0 means there is no player to destroy.
  if (AppState == Playing) ReleaseAllPlayerSounds();
  freeReceiveBuffer();
  if (LocalPlayerId != 0) {
    if (FAILED(netDestroyPlayer(LocalPlayerId))) ShowError(IDS_DESTROY_PLAYER_FAILED);
    LocalPlayerId = 0;
  }
  netClose();
  netRelease();
  ShutdownSound();
  ReleaseDisplay();
  CloseKeyboard();
}

void RebuildGame() {
  Rebuilding = 1;
  ReleaseAllPlayerSounds();
  ShutdownSound();
  CloseKeyboard();
  ReleaseDisplay();
  // The explosion pieces point into the ship sheets that were just released.
  ClearFragments();
  // WM_DESTROY arrives during this call. Rebuilding makes the procedure return early, so the
  // session and the local player survive and no quit message is posted.
  DestroyWindow(GameWindow);
  GameWindow = nullptr;
  if (!CreateGameWindow()) {
    // Its box has been shown. A window without a display cannot be played or closed with
    // Esc, so the game ends the orderly way, as if the window had been closed.
    Rebuilding = 0;
    // With Rebuilding back at 0, destroying the window runs the shutdown and posts the quit
    // message through WM_DESTROY. Without a window no such message comes, so the other branch does
    // both itself.
    if (GameWindow) {
      DestroyWindow(GameWindow);
      GameWindow = nullptr;
    } else {
      ShutdownGame();
      PostQuitMessage(0);
    }
    return;
  }
  OpenKeyboard();
  // The sound system has to be back before the players' sounds can be made again.
  InitSound();
  RecreateAllPlayerSounds();
  Rebuilding = 0;
}

LRESULT GameWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY:
      if (Rebuilding) return 0;
      ShutdownGame();
      PostQuitMessage(0);
      return 0;
    case WM_MOVE:
    case WM_SIZE:
      UpdateWindowRect(hwnd);
      break;
    case WM_ACTIVATE:
      return Activate(hwnd, wParam);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Needed even when nothing is drawn: BeginPaint marks the window as painted. Otherwise
      // WM_PAINT would keep coming and an active main loop would not get to its frames.
      BeginPaint(hwnd, &ps);
      if (AppState == Title) ShowTitle();
      EndPaint(hwnd, &ps);
      return 1;
    }
    case WM_ERASEBKGND:
      // Nonzero says the background is done, so the class's black brush is not painted over the
      // picture.
      return 1;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_RETURN:
          if (AppState == Title) StartSetupThread();
          break;
        case VK_ESCAPE:
          // WM_CLOSE goes on to DefWindowProcA, which destroys the window, and WM_DESTROY then
          // runs the shutdown.
          PostMessageA(hwnd, WM_CLOSE, 0, 0);
          return 0;
        case VK_F1:
          ShowAboutBox(hwnd);
          break;
        case VK_F2:
          soundEnabled = !soundEnabled;
          break;
      }
      break;
    case WM_SYSKEYUP:
      // Acts when Enter is released while Alt is still held.
      if (wParam == VK_RETURN && AppState == Playing) RebuildGame();
      break;
    case WM_TIMER:
      netPoll();
      break;
    case WM_USER:
      return StartGameRequest();
    case WM_USER + 1:
      JoinSetupThread();
      PostMessageA(hwnd, WM_CLOSE, 0, 0);
      return 1;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int RunMainLoop() {
  MSG msg;
  for (;;) {
    if (WindowActive) {
      // The message is only looked at here and stays queued, so GetMessageA can fetch it and
      // report WM_QUIT by returning 0.
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!GetMessageA(&msg, nullptr, 0, 0)) return int(msg.wParam);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      } else {
        if (AppState != Title) netPoll();
        if (!FrameTick()) PostMessageA(GameWindow, WM_CLOSE, 0, 0);
      }
    } else {
      if (!GetMessageA(&msg, nullptr, 0, 0)) return int(msg.wParam);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
}

int QuarboMain(HINSTANCE instance) {
  // The session's application GUID is a constant of the session service.
  ModuleInstance = instance;
  if (!RegisterGameWindowClass()) return 0;
  if (!CreateGameWindow()) return 0;
  StartTitleMusic();
  if (!OpenKeyboard()) return 0;
  AppState = Title;
  return RunMainLoop();
}
