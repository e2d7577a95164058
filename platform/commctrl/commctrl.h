// The messages, notices and records of the dialog controls (edit, button, list box, tree
// view), the picture list and the wizard property sheet.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/win/dialog.h"

#define WM_GETDLGCODE 0x0087u

// Registers the control classes (button, edit, list box, tree view) with the window layer,
// which makes a dialog's controls from them. The program's entry calls it as it starts,
// before any dialog; calling it again does nothing.
void InitCommonControls();

struct NMHDR {
  HWND hwndFrom;
  uintptr_t idFrom;
  UINT code;
};

// Buttons.
#define BN_CLICKED 0
#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BST_UNCHECKED 0
#define BST_CHECKED 1
// Sets the check of button `id` of a dialog (BST_CHECKED or BST_UNCHECKED) and draws it
// again; FALSE when the dialog has no such control.
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
// The check of button `id`; BST_UNCHECKED when the dialog has no such control.
UINT IsDlgButtonChecked(HWND dialog, int id);
// The parent of a child window (a control's dialog, a page's sheet); null for a
// top-level or unknown window.
HWND GetParent(HWND hwnd);

// Edit fields (their EM_ messages are with the dialogs, which send them too).
#define EN_CHANGE 0x0300

// List boxes.
#define LB_ADDSTRING 0x0180u
#define LB_RESETCONTENT 0x0184u
#define LB_SETCURSEL 0x0186u
#define LB_GETCURSEL 0x0188u
#define LB_GETTEXT 0x0189u
#define LB_GETTEXTLEN 0x018Au
#define LB_GETCOUNT 0x018Bu
#define LB_GETTOPINDEX 0x018Eu
#define LB_GETITEMDATA 0x0199u
#define LB_SETITEMDATA 0x019Au
#define LB_ERR (-1)
#define LBN_SELCHANGE 1

// Picture lists.
QUARBO_DECLARE_HANDLE(HIMAGELIST);
#define ILC_COLOR 0x0000u
#define ILC_COLOR8 0x0008u
#define ILC_MASK 0x0001u
// A list of pictures of one size. Add copies the pictures of a bitmap (from LoadImageA),
// one per `cx` columns, and returns the index of the first, or -1; no mask is kept.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
int ImageList_Add(HIMAGELIST list, HBITMAP picture, HBITMAP mask);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_Destroy(HIMAGELIST list);

// Tree views.
QUARBO_DECLARE_HANDLE(HTREEITEM);
#define TVS_HASBUTTONS 0x0001u
#define TVS_HASLINES 0x0002u
#define TVS_LINESATROOT 0x0004u
#define TVS_DISABLEDRAGDROP 0x0010u
#define TVS_SHOWSELALWAYS 0x0020u
#define TVS_NOSCROLL 0x2000u

#define TVI_ROOT ((HTREEITEM)(intptr_t)-0x10000)
#define TVI_FIRST ((HTREEITEM)(intptr_t)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(intptr_t)-0x0FFFE)

#define TVIF_TEXT 0x0001u
#define TVIF_IMAGE 0x0002u
#define TVIF_PARAM 0x0004u
#define TVIF_STATE 0x0008u
#define TVIF_HANDLE 0x0010u
#define TVIF_SELECTEDIMAGE 0x0020u
#define TVIF_CHILDREN 0x0040u

#define TVIS_SELECTED 0x0002u
#define TVIS_EXPANDED 0x0020u

#define TVGN_ROOT 0x0000u
#define TVGN_NEXT 0x0001u
#define TVGN_PREVIOUS 0x0002u
#define TVGN_PARENT 0x0003u
#define TVGN_CHILD 0x0004u
#define TVGN_FIRSTVISIBLE 0x0005u
#define TVGN_NEXTVISIBLE 0x0006u
#define TVGN_PREVIOUSVISIBLE 0x0007u
#define TVGN_CARET 0x0009u

#define TVE_COLLAPSE 0x0001u
#define TVE_EXPAND 0x0002u
#define TVE_TOGGLE 0x0003u

#define TVSIL_NORMAL 0

#define TVM_INSERTITEMA 0x1100u
#define TVM_DELETEITEM 0x1101u
#define TVM_EXPAND 0x1102u
#define TVM_GETCOUNT 0x1105u
#define TVM_SETIMAGELIST 0x1109u
#define TVM_GETNEXTITEM 0x110Au
#define TVM_SELECTITEM 0x110Bu
#define TVM_GETITEMA 0x110Cu

#define TVC_UNKNOWN 0x0000u
#define TVC_BYMOUSE 0x0001u
#define TVC_BYKEYBOARD 0x0002u

#define TVN_SELCHANGINGA (0u - 401u)
#define TVN_SELCHANGEDA (0u - 402u)

struct TVITEMA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};

struct TVINSERTSTRUCTA {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMA item;
};

struct NMTREEVIEWA {
  NMHDR hdr;
  UINT action;
  TVITEMA itemOld;
  TVITEMA itemNew;
  POINT ptDrag;
};

inline HTREEITEM TreeView_InsertItem(HWND tree, const TVINSERTSTRUCTA* item) {
  return HTREEITEM(SendMessageA(tree, TVM_INSERTITEMA, 0, LPARAM(item)));
}
inline BOOL TreeView_DeleteItem(HWND tree, HTREEITEM item) {
  return BOOL(SendMessageA(tree, TVM_DELETEITEM, 0, LPARAM(item)));
}
inline BOOL TreeView_DeleteAllItems(HWND tree) { return TreeView_DeleteItem(tree, TVI_ROOT); }
inline HTREEITEM TreeView_GetNextItem(HWND tree, HTREEITEM item, UINT code) {
  return HTREEITEM(SendMessageA(tree, TVM_GETNEXTITEM, code, LPARAM(item)));
}
inline HTREEITEM TreeView_GetSelection(HWND tree) {
  return TreeView_GetNextItem(tree, nullptr, TVGN_CARET);
}
inline HTREEITEM TreeView_GetParent(HWND tree, HTREEITEM item) {
  return TreeView_GetNextItem(tree, item, TVGN_PARENT);
}
inline HTREEITEM TreeView_GetChild(HWND tree, HTREEITEM item) {
  return TreeView_GetNextItem(tree, item, TVGN_CHILD);
}
inline HTREEITEM TreeView_GetRoot(HWND tree) {
  return TreeView_GetNextItem(tree, nullptr, TVGN_ROOT);
}
inline HTREEITEM TreeView_GetFirstVisible(HWND tree) {
  return TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE);
}
inline HTREEITEM TreeView_GetNextVisible(HWND tree, HTREEITEM item) {
  return TreeView_GetNextItem(tree, item, TVGN_NEXTVISIBLE);
}
inline HTREEITEM TreeView_GetNextSibling(HWND tree, HTREEITEM item) {
  return TreeView_GetNextItem(tree, item, TVGN_NEXT);
}
inline BOOL TreeView_SelectItem(HWND tree, HTREEITEM item) {
  return BOOL(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(item)));
}
inline BOOL TreeView_GetItem(HWND tree, TVITEMA* item) {
  return BOOL(SendMessageA(tree, TVM_GETITEMA, 0, LPARAM(item)));
}
inline HIMAGELIST TreeView_SetImageList(HWND tree, HIMAGELIST list, int which) {
  return HIMAGELIST(SendMessageA(tree, TVM_SETIMAGELIST, WPARAM(which), LPARAM(list)));
}
inline UINT TreeView_GetCount(HWND tree) { return UINT(SendMessageA(tree, TVM_GETCOUNT, 0, 0)); }

// The wizard property sheet.
#define PSH_PROPSHEETPAGE 0x00000008u
#define PSH_USEICONID 0x00000004u
#define PSH_WIZARD 0x00000020u
#define PSP_USEICONID 0x00000004u
#define PSP_USETITLE 0x00000008u

#define PSN_FIRST (0u - 200u)
#define PSN_SETACTIVE (PSN_FIRST - 0u)
#define PSN_KILLACTIVE (PSN_FIRST - 1u)
#define PSN_QUERYCANCEL (PSN_FIRST - 9u)
#define PSN_WIZBACK (PSN_FIRST - 6u)
#define PSN_WIZNEXT (PSN_FIRST - 5u)
#define PSN_WIZFINISH (PSN_FIRST - 4u)

#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSWIZB_BACK 0x00000001u
#define PSWIZB_NEXT 0x00000002u
#define PSWIZB_FINISH 0x00000004u
#define PSWIZB_DISABLEDFINISH 0x00000008u

struct PROPSHEETPAGEA {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCSTR pszTemplate;
  LPCSTR pszIcon;
  LPCSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
};

struct PROPSHEETHEADERA {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  LPCSTR pszIcon;
  LPCSTR pszCaption;
  UINT nPages;
  UINT nStartPage;
  const PROPSHEETPAGEA* ppsp;
};

// Runs a wizard of the given pages on the calling thread, modal to hwndParent, until
// Finish or Cancel. The page procedures run on the calling thread; the sheet is drawn and
// takes its input on the main thread. Returns 1 after Finish, 0 after Cancel, -1 when
// the sheet cannot be made.
intptr_t PropertySheetA(const PROPSHEETHEADERA* header);
inline void PropSheet_SetWizButtons(HWND sheet, DWORD flags) {
  PostMessageA(sheet, PSM_SETWIZBUTTONS, 0, LPARAM(flags));
}

// A dialog made from a template without a modal loop of its own (the property sheet's
// pages): a child of `parent` when the template has WS_CHILD. Null when the template is
// missing or damaged.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
