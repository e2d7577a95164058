// Window classes and top-level windows: styles, client size, placement, title, icon,
// painting and default processing. The game window is one SDL window whose client area
// is the window's client area.
#pragma once

#include "platform/win/resource.h"
#include "platform/win/types.h"

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_APPWINDOW 0x00040000u

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u

#define CW_USEDEFAULT ((int)0x80000000)

// GetWindowLong / SetWindowLong.
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_MINIMIZE 6

// SetWindowPos.
#define HWND_TOP ((HWND)0)
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOACTIVATE 0x0010u

// SystemParametersInfo / GetSystemMetrics.
#define SPI_GETWORKAREA 0x0030u
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

// Stock objects, cursors, icons.
#define BLACK_BRUSH 4
#define IDC_ARROW MAKEINTRESOURCEA(32512)

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

// Registers a window class by name; returns 0 when the name is taken or the class is bad.
WORD RegisterClassA(const WNDCLASSA* wc);
// Creates a top-level window of a registered class. It starts hidden unless WS_VISIBLE is
// given. Null when the class is unknown or no display can be opened (one line on stderr).
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Deactivates the window if it is active (WM_ACTIVATE with WA_INACTIVE), sends
// WM_DESTROY, then frees it. FALSE for an unknown window.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// Shows or hides; showing a hidden top-level window activates it (WM_ACTIVATE).
BOOL ShowWindow(HWND hwnd, int cmd);
// Sends WM_PAINT at once when part of the window is invalid.
BOOL UpdateWindow(HWND hwnd);
// Gives the window the keyboard focus and activates it; returns the previous focus.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);

LONG GetWindowLongA(HWND hwnd, int index);
// Changes GWL_STYLE or GWL_EXSTYLE; returns the previous value.
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buf, int cchMax);

// Grows a client rectangle to the outer rectangle of a window with these styles.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Outer rectangle in screen coordinates.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// Client rectangle: (0, 0, width, height).
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL SystemParametersInfoA(UINT action, UINT param, LPVOID out, UINT winIni);
int GetSystemMetrics(int index);

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// The system's handling of every message a window procedure does not handle itself:
// WM_CLOSE destroys the window, Alt+F4 closes it, WM_PAINT validates it.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Icon resource 102 and friends: a group icon of the module, or null.
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HGDIOBJ GetStockObject(int object);
