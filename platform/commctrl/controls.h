// Inside the control classes: their procedures and painters, and what they share. Only
// platform/commctrl includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win/control_class.h"

namespace platform {

// One procedure per class, in the table that InitCommonControls registers; painters for those that draw
// themselves.
LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PaintEdit(HWND hwnd, Canvas& canvas, int x, int y, bool focused);
LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PaintListBox(HWND hwnd, Canvas& canvas, int x, int y, bool focused);
LRESULT TreeViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PaintTreeView(HWND hwnd, Canvas& canvas, int x, int y, bool focused);

// Sends a control's notice to its dialog: WM_COMMAND with `code` and the control's id.
// Nothing for an unknown control or one without a dialog.
void NotifyParent(HWND control, WORD code);
// The dialog point size of a control's text: its dialog's, else 9.
int PointSizeOf(HWND control);
// Runs `call` on the main thread and waits for it when the control is the main thread's
// and the caller is not; otherwise at once.
void RunOnOwner(HWND hwnd, const std::function<void()>& call);

// The pictures of a picture list, for the tree view: 0x00RRGGBB rows top to bottom.
struct PictureList {
  int width = 0, height = 0;
  std::vector<std::vector<uint32_t>> pictures;
};
// The list behind an HIMAGELIST; null for an unknown handle.
PictureList* PictureListOf(void* handle);

}  // namespace platform
