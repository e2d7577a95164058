// Temporary: every window-layer call fails until the real layer lands.
#include <cstdio>

#include "platform/win/dialog.h"
#include "platform/win/message.h"
#include "platform/win/native.h"
#include "platform/win/resource.h"
#include "platform/win/system.h"
#include "platform/win/window.h"

// The resource calls answer as if the program carried no resources: null for every module,
// resource and pointer, and size 0.
HMODULE GetModuleHandleA(LPCSTR) { return nullptr; }
HRSRC FindResourceA(HMODULE, LPCSTR, LPCSTR) { return nullptr; }
HGLOBAL LoadResource(HMODULE, HRSRC) { return nullptr; }
LPVOID LockResource(HGLOBAL) { return nullptr; }
DWORD SizeofResource(HMODULE, HRSRC) { return 0; }
int LoadStringA(HINSTANCE, UINT, LPSTR buf, int n) {
  // The buffer is still ended with a zero, so a caller that ignores the result reads an empty
  // string. A null buffer or one without room is left alone.
  if (buf && n > 0) buf[0] = 0;
  return 0;
}
namespace platform {
HMODULE RegisterResourceModule(const ResourceModule*) { return nullptr; }
void ResetResourceModules() {}
SDL_Window* NativeWindowOf(HWND) { return nullptr; }
bool PresentToWindow(HWND, const uint32_t*, int, int, int, const RECT&, const RECT&) {
  return false;
}
bool WindowHasForeground(HWND) { return false; }
void NoteFramePresented() {}
// The handle is the object's own address, so no table is kept and LookupHandle is just the cast
// back.
HANDLE RegisterHandle(KernelObject* o) { return o; }
KernelObject* LookupHandle(HANDLE h) { return static_cast<KernelObject*>(h); }
}  // namespace platform
// 0 is the atom Win32 returns when a class could not be registered.
WORD RegisterClassA(const WNDCLASSA*) { return 0; }
HWND CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                     LPVOID) {
  return nullptr;
}
BOOL DestroyWindow(HWND) { return FALSE; }
BOOL IsWindow(HWND) { return FALSE; }
BOOL ShowWindow(HWND, int) { return FALSE; }
BOOL UpdateWindow(HWND) { return FALSE; }
HWND SetFocus(HWND) { return nullptr; }
HWND GetFocus() { return nullptr; }
HWND GetActiveWindow() { return nullptr; }
BOOL EnableWindow(HWND, BOOL) { return FALSE; }
BOOL IsWindowEnabled(HWND) { return FALSE; }
LONG GetWindowLongA(HWND, int) { return 0; }
LONG SetWindowLongA(HWND, int, LONG) { return 0; }
BOOL SetWindowTextA(HWND, LPCSTR) { return FALSE; }
int GetWindowTextA(HWND, LPSTR b, int n) {
  // Leaves an empty string, as LoadStringA does.
  if (b && n > 0) b[0] = 0;
  return 0;
}
BOOL AdjustWindowRectEx(RECT*, DWORD, BOOL, DWORD) { return FALSE; }
BOOL SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return FALSE; }
BOOL MoveWindow(HWND, int, int, int, int, BOOL) { return FALSE; }
// The calls that fill a rectangle or point return FALSE and write nothing, so the caller's
// variable keeps what it held.
BOOL GetWindowRect(HWND, RECT*) { return FALSE; }
BOOL GetClientRect(HWND, RECT*) { return FALSE; }
BOOL ClientToScreen(HWND, POINT*) { return FALSE; }
BOOL ScreenToClient(HWND, POINT*) { return FALSE; }
BOOL SystemParametersInfoA(UINT, UINT, LPVOID, UINT) { return FALSE; }
int GetSystemMetrics(int) { return 0; }
BOOL InvalidateRect(HWND, const RECT*, BOOL) { return FALSE; }
HDC BeginPaint(HWND, PAINTSTRUCT*) { return nullptr; }
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return FALSE; }
LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }
HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }
HGDIOBJ GetStockObject(int) { return nullptr; }
BOOL PeekMessageA(MSG*, HWND, UINT, UINT, UINT) { return FALSE; }
// WM_QUIT with FALSE ends a message loop on its first turn, and wParam 0 becomes the exit code.
// The message pointer must not be null.
BOOL GetMessageA(MSG* m, HWND, UINT, UINT) {
  m->message = WM_QUIT;
  m->wParam = 0;
  return FALSE;
}
BOOL PostMessageA(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
BOOL PostThreadMessageA(DWORD, UINT, WPARAM, LPARAM) { return FALSE; }
LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageA(const MSG*) { return 0; }
void PostQuitMessage(int) {}
uintptr_t SetTimer(HWND, uintptr_t, UINT, TIMERPROC) { return 0; }
BOOL KillTimer(HWND, uintptr_t) { return FALSE; }
// Every thread gets the same non-zero number.
DWORD GetCurrentThreadId() { return 1; }
// The box becomes a line "caption: text" on stderr, with null taken as empty. IDOK comes back at
// once whatever buttons were asked for.
int MessageBoxA(HWND, LPCSTR t, LPCSTR c, UINT) {
  std::fprintf(stderr, "%s: %s\n", c ? c : "", t ? t : "");
  return IDOK;
}
// -1 is how Win32 reports a dialog that could not be created; the dialog procedure is never
// called.
intptr_t DialogBoxParamA(HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM) { return -1; }
BOOL EndDialog(HWND, intptr_t) { return FALSE; }
HWND GetDlgItem(HWND, int) { return nullptr; }
BOOL SetDlgItemTextA(HWND, int, LPCSTR) { return FALSE; }
UINT GetDlgItemTextA(HWND, int, LPSTR b, int n) {
  if (b && n > 0) b[0] = 0;
  return 0;
}
void OutputDebugStringA(LPCSTR t) {
  if (t) std::fputs(t, stderr);
}
// Both clocks stand at 0 and Sleep returns at once, so the time between two readings is always 0.
DWORD timeGetTime() { return 0; }
DWORD GetTickCount() { return 0; }
void Sleep(DWORD) {}
// The routine is not run, and the thread id is not written.
HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE, LPVOID, DWORD, DWORD*) {
  return nullptr;
}
// A failure and not a timeout, so that a caller does not go on waiting for a thread that was never
// started.
DWORD WaitForSingleObject(HANDLE, DWORD) { return WAIT_FAILED; }
BOOL GetExitCodeThread(HANDLE, DWORD*) { return FALSE; }
BOOL CloseHandle(HANDLE) { return FALSE; }
