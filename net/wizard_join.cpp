// The join page: the sessions found, each with its players, and joining one at Finish.
#include <cstdlib>
#include <cstring>

#include "core/shell.h"
#include "core/world.h"
#include "net/session.h"
#include "net/wizard.h"
#include "net/wizard_state.h"
#include "net/wizard_text.h"

namespace {

// Shows the sessions found as root items with their players beneath, and joins the chosen one at
// Finish. On activation, addSession hangs a heap copy of the session GUID on each root item, then
// addPlayer adds names under PlayersParent. A selection notice is copied to LastSelectionNotice,
// from which finish works out the GUID to join. The copies belong to the tree items, so
// freeSessionGuids has to run while the items still exist.
HTREEITEM PlayersParent = nullptr;  // the session whose players are being listed

BOOL addSession(const DPSESSIONDESC2* desc, DWORD*, DWORD flags, void* context) {
  // DirectPlay makes the timeout call without a session description, so this test comes before
  // desc is read. FALSE ends the enumeration, where TRUE would start another wait.
  if (flags & DPESC_TIMEDOUT) return FALSE;
  HWND tree = static_cast<HWND>(context);
  auto* copy = static_cast<GUID*>(std::malloc(sizeof(GUID)));
  if (!copy) {
    MessageBoxA(nullptr, "malloc()でエラー発生", "エラー", MB_OK);
    return FALSE;
  }
  *copy = desc->guidInstance;
  char name[64];
  safeName(desc->lpszSessionNameA, name, sizeof name);
  TVINSERTSTRUCTA in;
  std::memset(&in, 0, sizeof in);
  in.hParent = TVI_ROOT;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  in.item.pszText = name;
  in.item.iImage = in.item.iSelectedImage = 0;
  // The item outlives this callback and the description, hence a copy of the GUID rather than a
  // pointer into desc.
  in.item.lParam = LPARAM(copy);
  HTREEITEM item = TreeView_InsertItem(tree, &in);
  if (!item) {
    // No item took the copy, so freeSessionGuids would never find it. The enumeration still goes
    // on.
    std::free(copy);
    return TRUE;
  }
  // Each new session takes the selection, so the last one found ends up selected.
  TreeView_SelectItem(tree, item);
  return TRUE;
}

BOOL addPlayer(DPID, DWORD, const DPNAME* player, DWORD, void* context) {
  HWND tree = static_cast<HWND>(context);
  char name[64];
  safeName(player ? player->lpszShortNameA : nullptr, name, sizeof name);
  TVINSERTSTRUCTA in;
  std::memset(&in, 0, sizeof in);
  in.hParent = PlayersParent;
  in.hInsertAfter = TVI_LAST;
  // TVIF_PARAM is left out, so a player's lParam stays 0. That is how finish tells a player from a
  // session.
  in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  in.item.pszText = name;
  in.item.iImage = in.item.iSelectedImage = 1;
  TreeView_InsertItem(tree, &in);
  return TRUE;
}

// Gives 0 when the item can't be read, which the callers see as a null GUID pointer.
LPARAM paramOf(HWND tree, HTREEITEM item) {
  TVITEMA it;
  std::memset(&it, 0, sizeof it);
  it.mask = TVIF_PARAM | TVIF_HANDLE;
  it.hItem = item;
  return TreeView_GetItem(tree, &it) ? it.lParam : 0;
}

void freeSessionGuids(HWND page) {
  HWND tree = GetDlgItem(page, IDC_SESSIONTREE);
  // Only root items are visited, as players own no copy. Deleting waits until after the loop,
  // because each step needs the current item to find its sibling.
  for (HTREEITEM i = TreeView_GetRoot(tree); i; i = TreeView_GetNextSibling(tree, i))
    std::free(reinterpret_cast<GUID*>(paramOf(tree, i)));
  // The items go too, so that no item keeps a freed copy.
  TreeView_DeleteAllItems(tree);
  // The notice holds the same GUID pointer as the item, so it is cleared to keep finish from using
  // freed memory.
  std::memset(&LastSelectionNotice, 0, sizeof LastSelectionNotice);
}

void setButtons(HWND page) {
  HWND tree = GetDlgItem(page, IDC_SESSIONTREE);
  PropSheet_SetWizButtons(GetParent(page), TreeView_GetSelection(tree)
                                               ? PSWIZB_BACK | PSWIZB_FINISH
                                               : PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
}

void created(HWND page) {
  SetDlgItemTextA(page, IDC_PLAYERNAME, PlayerNameText);
  SetDlgItemTextA(page, IDC_SERVICEPROVIDER, ProviderNameText);
  HIMAGELIST pictures = ImageList_Create(16, 16, ILC_COLOR, 2, 0);
  // The order fixes the picture indexes: the session becomes 0 and the player 1, as addSession and
  // addPlayer expect.
  for (int id : {IDB_SESSION, IDB_PLAYER}) {
    HANDLE bitmap = LoadImageA(ModuleInstance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0,
                               LR_CREATEDIBSECTION);
    if (bitmap) {
      ImageList_Add(pictures, static_cast<HBITMAP>(bitmap), nullptr);
      DeleteObject(bitmap);
    }
  }
  // With one bitmap missing, index 1 would not exist and index 0 could be the wrong picture, so
  // the tree goes without pictures.
  if (ImageList_GetImageCount(pictures) < 2) {
    ImageList_Destroy(pictures);
    pictures = nullptr;
  }
  if (pictures) TreeView_SetImageList(GetDlgItem(page, IDC_SESSIONTREE), pictures, TVSIL_NORMAL);
}

void activated(HWND page) {
  HWND tree = GetDlgItem(page, IDC_SESSIONTREE);
  TreeView_DeleteAllItems(tree);
  netEnumSessions(0, addSession, tree, 0);
  for (HTREEITEM item = TreeView_GetFirstVisible(tree); item;
       item = TreeView_GetNextVisible(tree, item)) {
    while (HTREEITEM child = TreeView_GetChild(tree, item)) TreeView_DeleteItem(tree, child);
    // Set before the enumeration, since the context argument carries the tree and addPlayer learns
    // its parent item only from here.
    PlayersParent = item;
    netEnumPlayers(reinterpret_cast<GUID*>(paramOf(tree, item)), addPlayer, tree,
                   DPENUMPLAYERS_SESSION);
  }
  PlayersParent = nullptr;
  setButtons(page);
  SetFocus(tree);
}

LRESULT finish(HWND page) {
  saveSettings(false);
  HWND tree = GetDlgItem(page, IDC_SESSIONTREE);
  auto* session = reinterpret_cast<GUID*>(LastSelectionNotice.itemNew.lParam);
  if (!session) {
    // A player was selected: its session is the parent item.
    HTREEITEM parent = TreeView_GetParent(tree, LastSelectionNotice.itemNew.hItem);
    if (!parent) {
      ShowError(IDS_NO_SESSION_GUID);
      return -1;
    }
    session = reinterpret_cast<GUID*>(paramOf(tree, parent));
  }
  if (FAILED(netJoinSession(session))) {
    ShowError(IDS_SESSION_JOIN_FAILED);
    return -1;
  }
  if (FAILED(netCreatePlayer(&LocalPlayerId, PlayerNameText, nullptr, nullptr, 0))) {
    ShowError(IDS_PLAYER_CREATE_FAILED);
    return -1;
  }
  // Freed only after the join, which reads the GUID through session. On the error paths the tree
  // and its copies stay for another attempt.
  freeSessionGuids(page);
  freeProviderGuids();
  return 0;
}

}  // namespace

intptr_t JoinPageProc(HWND page, UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      created(page);
      return TRUE;
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      switch (hdr->code) {
        case PSN_SETACTIVE:
          activated(page);
          return answer(page, 0);
        case TVN_SELCHANGINGA:
          // The notice is valid only while this message is handled, so the whole record is copied
          // for use at Finish.
          std::memcpy(&LastSelectionNotice, reinterpret_cast<const NMTREEVIEWA*>(lParam),
                      sizeof LastSelectionNotice);
          setButtons(page);
          // FALSE lets the selection change go ahead.
          return answer(page, FALSE);
        case PSN_WIZBACK:
          freeSessionGuids(page);
          return answer(page, 0);
        case PSN_WIZFINISH:
          return answer(page, finish(page));
        case PSN_QUERYCANCEL:
          return cancelSetup(page, freeSessionGuids);
      }
      return FALSE;
    }
  }
  return FALSE;
}
