// Modal message boxes and modal dialogs made from dialog templates. Both are drawn inside
// their owner's window, centred, with the dialog font. While one is open its owner is
// disabled and inactive (WM_ACTIVATE with WA_INACTIVE), and active again after it closes.
#pragma once

#include "platform/win/message.h"
#include "platform/win/resource.h"
#include "platform/win/window.h"

typedef intptr_t (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// A control's notice to its dialog; the dialog procedure answers it through
// SetWindowLongA(dialog, DWL_MSGRESULT, answer).
#define WM_NOTIFY 0x004Eu
#define DWL_MSGRESULT 0

// Command ids.
#define IDOK 1
#define IDCANCEL 2
#define IDC_STATIC (-1)

// MessageBox.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u

// Dialog styles.
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_CENTER 0x0800u

// Button styles.
#define BS_PUSHBUTTON 0x0000u
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_CHECKBOX 0x0002u
#define BS_AUTOCHECKBOX 0x0003u
#define BS_RADIOBUTTON 0x0004u
#define BS_GROUPBOX 0x0007u
#define BS_AUTORADIOBUTTON 0x0009u
#define BS_TYPEMASK 0x000Fu

// Static styles.
#define SS_LEFT 0x0000u
#define SS_CENTER 0x0001u
#define SS_RIGHT 0x0002u
#define SS_ICON 0x0003u
#define SS_ETCHEDHORZ 0x0010u
#define SS_TYPEMASK 0x001Fu

// Edit styles, and the edit field's messages: a dialog selects a field's text as the
// keyboard moves into it.
#define ES_LEFT 0x0000u
#define ES_AUTOHSCROLL 0x0080u
#define EM_GETSEL 0x00B0u
#define EM_SETSEL 0x00B1u
#define EM_LIMITTEXT 0x00C5u

// List box styles.
#define LBS_NOTIFY 0x0001u
#define LBS_SORT 0x0002u
#define LBS_NOINTEGRALHEIGHT 0x0100u

// Shows a modal box with `text`, `caption` and an OK button, owned by `owner` (which may
// be null). Enter, Space or Esc press OK. Returns the id of the button pressed, or 0 when
// the box cannot be shown at all (then the text goes to stderr).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Runs dialog `name` of `instance` modally until the dialog procedure calls EndDialog.
// The procedure gets WM_INITDIALOG (with `param`) first. Returns EndDialog's result, or -1
// when the template is missing or damaged.
intptr_t DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
// Ends a modal dialog with `result` once its procedure returns.
BOOL EndDialog(HWND dialog, intptr_t result);

namespace platform {
struct DialogTemplate;
// A modal dialog from a template made in memory (the layer's own small dialogs).
intptr_t DialogBoxFromTemplate(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param);
}  // namespace platform
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buf, int cchMax);
