// Inside the window layer: what the dialog manager keeps for each dialog, and the calls
// that build, run and route dialogs and message boxes. Only platform/ includes this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/dialog.h"

namespace platform {

struct WindowData;
struct DialogTemplate;

// The modal state of a dialog window (WindowData::dialog).
struct Dialog {
  DLGPROC proc = nullptr;
  bool ended = false;
  intptr_t result = 0;
  int pointSize = 9;
  int baseX = 6, baseY = 13;
  HWND pressed = nullptr;  // push button held down by the mouse
  bool messageBox = false;
  LRESULT msgResult = 0;  // DWL_MSGRESULT: the answer to a WM_NOTIFY
  bool page = false;      // a property sheet page: a child dialog inside the sheet
};

// The controls of a dialog in focus order: those of a visible child dialog (a page of a
// property sheet) stand in its place. Empty for an unknown window.
std::vector<HWND> DialogControls(HWND dialog);
// A control's rectangle in the client coordinates of the dialog that routes its input.
// All zero for an unknown control.
RECT ControlRectIn(HWND control, HWND dialog);

// A dialog from a template, owned by `owner` (its parent when the template has WS_CHILD);
// its procedure runs on thread `threadId` (0: this thread). No WM_INITDIALOG yet.
HWND BuildDialog(const DialogTemplate& t, HWND owner, DLGPROC proc, DWORD threadId);
// Shows a built dialog modally over `owner` until EndDialog; frees it; returns the result.
intptr_t RunModal(HWND dialog, HWND owner);
// Reads dialog resource `name` of `instance`; false when it is missing or damaged.
bool LoadDialogTemplate(HINSTANCE instance, LPCSTR name, DialogTemplate* out);
// Routes keyboard and mouse messages for a dialog and its controls; true when used.
bool DialogMessage(HWND dialog, const MSG& msg);
// Unless the focus is on a control of the dialog already, gives it to the first tab stop
// (an edit field's text selected, as the keyboard moves it there), or to the dialog itself
// when it has none.
void FocusFirstControl(HWND dialog);

// Called once a modal box or dialog is up. The headless backend of the tests records it
// and answers it (see testing::SetModalHook); otherwise nothing happens.
void ModalShown(HWND dialog);
// A message box that had no window to be drawn in (the headless backend records it).
void BoxWithoutWindow(const std::string& caption, const std::string& text);

// The push button that Enter presses: the focused push button, else the default one,
// else the IDOK control; null when there is none.
HWND DefaultButton(HWND dialog);
// Where a dialog is drawn: the native top-level window it belongs to; null when none.
HWND HostOf(HWND dialog);
// Button, static, group box... : the kind of a control, by class and style.
enum class ControlKind { Other, PushButton, DefPushButton, CheckBox, Radio, GroupBox, Text, Icon };
ControlKind KindOf(const WindowData* control);
// The text with its "&" mnemonic marker taken out ("&&" stands for "&"); *mnemonic gets
// the marked character's byte offset in the result, or -1.
std::string StripMnemonic(const std::string& text, int* mnemonic);

}  // namespace platform
