// Window geometry: the frame that a style adds around the client area, window and client
// rectangles in screen and client coordinates, moving and sizing (with WM_SIZE and
// WM_MOVE), and the screen with its work area.
#include <algorithm>

#include "platform/win/backend.h"
#include "platform/win/message.h"
#include "platform/win/window_data.h"

namespace platform {
namespace {

// Pixel sizes that feed MetricsFor alone, so outer-to-client conversions in both directions change
// together.
constexpr int kCaption = 22;
constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 3;

}  // namespace

// Reads the size back from the stored frame, so the caller must have updated that frame first.
void SendSize(HWND hwnd) {
  WindowData* d = Lookup(hwnd);
  if (!d) return;
  RECT c;
  GetClientRect(hwnd, &c);
  SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
}

void SendMove(HWND hwnd) {
  POINT p = {0, 0};
  ClientToScreen(hwnd, &p);
  SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(p.x, p.y));
}

// Only the thickest matching border counts. WS_CAPTION with WS_THICKFRAME gives 4 on each side and
// 4 + 22 = 26 at the top.
FrameMetrics MetricsFor(DWORD style, DWORD exStyle) {
  FrameMetrics m = {0, 0, 0, 0};
  int edge = 0;
  if (style & WS_THICKFRAME)
    edge = kThickFrame;
  else if (style & WS_DLGFRAME)
    edge = kDialogFrame;
  else if (style & WS_BORDER)
    edge = 1;
  if (exStyle & WS_EX_CLIENTEDGE) edge += 2;
  m.left = m.right = m.bottom = m.top = edge;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME combined, so both bits must be set; a plain border
  // gets no caption.
  if ((style & WS_CAPTION) == WS_CAPTION) m.top += kCaption;
  return m;
}

// GetClientRect starts at (0, 0), so its right and bottom serve as width and height. An unknown
// window yields an all-zero rectangle.
RECT ClientRectOnScreen(HWND hwnd) {
  RECT c = {0, 0, 0, 0};
  GetClientRect(hwnd, &c);
  POINT a = {0, 0};
  ClientToScreen(hwnd, &a);
  return {a.x, a.y, a.x + c.right, a.y + c.bottom};
}

}  // namespace platform

using namespace platform;

// With WS_CAPTION alone, (0, 0, 640, 480) becomes (-3, -25, 643, 483): left and top go negative.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
  if (!rect) return FALSE;
  const FrameMetrics m = MetricsFor(style, exStyle);
  rect->left -= m.left;
  rect->top -= m.top;
  rect->right += m.right;
  rect->bottom += m.bottom;
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  WindowData* d = Lookup(hwnd);
  if (!d) return FALSE;
  const RECT old = d->frame;
  RECT r = d->frame;
  if (!(flags & SWP_NOMOVE)) {
    // Shift the far edges while r.left and r.top still hold the old position; this keeps the size.
    r.right += x - r.left;
    r.bottom += y - r.top;
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    const FrameMetrics m = MetricsFor(d->style, d->exStyle);
    // The outer size never drops below the frame itself: with a thick frame, cx = 5 becomes 8.
    r.right = r.left + std::max(cx, m.left + m.right);
    r.bottom = r.top + std::max(cy, m.top + m.bottom);
  }
  // Store the frame before the messages go out, because SendSize and SendMove compute from it.
  d->frame = r;
  if (d->native) backend().syncNative(hwnd);
  const bool sized =
      (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
  const bool moved = r.left != old.left || r.top != old.top;
  if (sized) {
    d->invalid = true;
    SendSize(hwnd);
  }
  if (moved) SendMove(hwnd);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  WindowData* d = Lookup(hwnd);
  if (!d || !rect) return FALSE;
  *rect = d->frame;
  // A control's frame is relative to its parent's client area, so add that area's screen origin.
  if (!IsTopLevel(d)) {
    POINT p = {0, 0};
    ClientToScreen(d->owner, &p);
    rect->left += p.x;
    rect->right += p.x;
    rect->top += p.y;
    rect->bottom += p.y;
  }
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  WindowData* d = Lookup(hwnd);
  if (!d || !rect) return FALSE;
  const FrameMetrics m =
      IsTopLevel(d) ? MetricsFor(d->style, d->exStyle) : FrameMetrics{0, 0, 0, 0};
  rect->left = rect->top = 0;
  rect->right = std::max(0, int(d->frame.right - d->frame.left - m.left - m.right));
  rect->bottom = std::max(0, int(d->frame.bottom - d->frame.top - m.top - m.bottom));
  return TRUE;
}

// Climbs from control to parent until a top-level window ends the recursion; a popup's owner adds
// no offset. A control at (10, 20) in a captioned, thick-framed window at (100, 50) has its origin
// at (114, 96).
BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  WindowData* d = Lookup(hwnd);
  if (!d || !pt) return FALSE;
  if (IsTopLevel(d)) {
    const FrameMetrics m = MetricsFor(d->style, d->exStyle);
    pt->x += d->frame.left + m.left;
    pt->y += d->frame.top + m.top;
    return TRUE;
  }
  pt->x += d->frame.left;
  pt->y += d->frame.top;
  return ClientToScreen(d->owner, pt);
}

// Subtracts the client origin; pt stays unchanged when the window is unknown.
BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  if (!pt) return FALSE;
  POINT origin = {0, 0};
  if (!ClientToScreen(hwnd, &origin)) return FALSE;
  pt->x -= origin.x;
  pt->y -= origin.y;
  return TRUE;
}

BOOL SystemParametersInfoA(UINT action, UINT, LPVOID out, UINT) {
  if (action != SPI_GETWORKAREA || !out) return FALSE;
  *static_cast<RECT*>(out) = backend().workArea();
  return TRUE;
}

int GetSystemMetrics(int index) {
  const RECT s = backend().screen();
  if (index == SM_CXSCREEN) return s.right - s.left;
  if (index == SM_CYSCREEN) return s.bottom - s.top;
  return 0;
}
