// The dialog controls as window classes, without a display: the edit field's selection,
// clipboard and limit; the sorted list box; the tree view's walk, deletion and its
// selection notice; Tab and mnemonics across a page inside a dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/commctrl/commctrl.h"
#include "platform/win/backend.h"
#include "platform/win/control_class.h"
#include "platform/win/window_data.h"
#include "platform/win/dialog_state.h"
#include "platform/win/dialog_template.h"
#include "platform/win/testing.h"

namespace {

namespace pt = platform::testing;

struct Notice {
  UINT msg;
  WPARAM wParam;
  UINT code;
};
std::vector<Notice> g_notices;
bool g_refuse = false;

intptr_t recordProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) g_notices.push_back({msg, wParam, 0});
  if (msg == WM_NOTIFY) {
    g_notices.push_back({msg, wParam, reinterpret_cast<NMHDR*>(lParam)->code});
    SetWindowLongA(dlg, DWL_MSGRESULT, g_refuse ? TRUE : FALSE);
    return TRUE;
  }
  return msg == WM_INITDIALOG;
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pt::UseHeadlessWindows();
    InitCommonControls();
    g_notices.clear();
    g_refuse = false;
    platform::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 200;
    t.cy = 150;
    t.pointSize = 9;
    auto add = [&](const char* cls, DWORD style, int id, const char* text) {
      platform::DialogControl c;
      c.className = cls;
      c.style = WS_CHILD | WS_VISIBLE | style;
      c.id = id;
      c.text = text;
      c.cx = 100;
      c.cy = 40;
      t.controls.push_back(c);
    };
    add("EDIT", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 1, "");
    add("LISTBOX", WS_TABSTOP | LBS_SORT | LBS_NOTIFY | WS_VSCROLL, 2, "");
    add("SysTreeView32", WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES, 3, "");
    dlg_ = platform::BuildDialog(t, nullptr, recordProc, 0);
    edit_ = GetDlgItem(dlg_, 1);
    list_ = GetDlgItem(dlg_, 2);
    tree_ = GetDlgItem(dlg_, 3);
  }
  void TearDown() override { pt::ResetWindows(); }
  std::string text(HWND h) {
    char buf[256];
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
  }
  void key(HWND h, int vk, int mods = 0) {
    platform::SetHeldModifiers(mods);
    SendMessageA(h, WM_KEYDOWN, WPARAM(vk), 1);
    platform::SetHeldModifiers(0);
  }
  void type(HWND h, const std::string& s) {
    for (unsigned char c : s) SendMessageA(h, WM_CHAR, c, 1);
  }
  int changes() {
    int n = 0;
    for (const Notice& x : g_notices)
      if (x.msg == WM_COMMAND && HIWORD(x.wParam) == EN_CHANGE) ++n;
    return n;
  }
  HWND dlg_, edit_, list_, tree_;
};

TEST_F(ControlsTest, EditSelectionClipboardAndLimit) {
  type(edit_, "hello");
  EXPECT_EQ(text(edit_), "hello");
  EXPECT_EQ(changes(), 5);
  key(edit_, VK_HOME);
  key(edit_, VK_RIGHT, platform::kModShift);
  key(edit_, VK_RIGHT, platform::kModShift);
  key(edit_, 'X', platform::kModCtrl);
  EXPECT_EQ(text(edit_), "llo");
  key(edit_, VK_END);
  key(edit_, 'V', platform::kModCtrl);
  EXPECT_EQ(text(edit_), "llohe");
  // Pasted text is kept to one line of valid UTF-8.
  platform::backend().setClipboardText("a\nb\xff");
  key(edit_, 'A', platform::kModCtrl);
  key(edit_, 'V', platform::kModCtrl);
  EXPECT_EQ(text(edit_), "a b");
  SendMessageA(edit_, EM_LIMITTEXT, 4, 0);
  SendMessageA(edit_, WM_CHAR, 0x3042, 1);  // three bytes do not fit in the one left
  EXPECT_EQ(text(edit_), "a b");
  SendMessageA(edit_, WM_CHAR, 'c', 1);
  EXPECT_EQ(text(edit_), "a bc");
  key(edit_, VK_BACK);
  key(edit_, VK_LEFT);
  key(edit_, VK_DELETE);
  EXPECT_EQ(text(edit_), "a ");
  SendMessageA(edit_, EM_LIMITTEXT, 0, 0);
  SendMessageA(edit_, WM_CHAR, 0x3042, 1);
  EXPECT_EQ(text(edit_), "a あ");
  SendMessageA(edit_, WM_CHAR, 0x01, 1);  // control characters are not text
  EXPECT_EQ(text(edit_), "a あ");
  SendMessageA(edit_, EM_SETSEL, 0, -1);
  EXPECT_EQ(LOWORD(SendMessageA(edit_, EM_GETSEL, 0, 0)), 0);
  EXPECT_EQ(HIWORD(SendMessageA(edit_, EM_GETSEL, 0, 0)), 5);
}

TEST_F(ControlsTest, SortedListReturnsTheIndexAndNotifiesThePlayersChanges) {
  const char* names[] = {"delta", "Alpha", "charlie", "bravo"};
  const LRESULT expected[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(SendMessageA(list_, LB_ADDSTRING, 0, LPARAM(names[i])), expected[i]);
  SendMessageA(list_, LB_SETITEMDATA, 2, 42);
  char buf[16];
  SendMessageA(list_, LB_GETTEXT, 2, LPARAM(buf));
  EXPECT_STREQ(buf, "charlie");
  EXPECT_EQ(SendMessageA(list_, LB_GETITEMDATA, 2, 0), 42);
  EXPECT_EQ(SendMessageA(list_, LB_GETITEMDATA, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(list_, LB_GETCURSEL, 0, 0), -1);
  SendMessageA(list_, LB_SETCURSEL, 1, 0);
  EXPECT_TRUE(g_notices.empty());  // the program's own choice is not reported
  key(list_, VK_DOWN);
  EXPECT_EQ(SendMessageA(list_, LB_GETCURSEL, 0, 0), 2);
  key(list_, VK_END);
  key(list_, VK_END);  // no change, no notice
  ASSERT_EQ(g_notices.size(), 2u);
  EXPECT_EQ(HIWORD(g_notices[0].wParam), LBN_SELCHANGE);
  EXPECT_EQ(SendMessageA(list_, LB_GETCURSEL, 0, 0), 3);
}

HTREEITEM insert(HWND tree, HTREEITEM parent, const char* text, LPARAM param) {
  TVINSERTSTRUCTA in{};
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_PARAM;
  in.item.pszText = const_cast<char*>(text);
  in.item.lParam = param;
  return TreeView_InsertItem(tree, &in);
}

TEST_F(ControlsTest, TreeWalkParentsSelectionNoticeAndDeleteAll) {
  HTREEITEM a = insert(tree_, TVI_ROOT, "a", 1), b = insert(tree_, TVI_ROOT, "b", 2);
  HTREEITEM a1 = insert(tree_, a, "a1", 0), a2 = insert(tree_, a, "a2", 0);
  EXPECT_EQ(TreeView_GetParent(tree_, a2), a);
  EXPECT_EQ(TreeView_GetParent(tree_, a), nullptr);
  // Collapsed items hide their children from the walk over visible items.
  std::vector<HTREEITEM> walk;
  for (HTREEITEM i = TreeView_GetFirstVisible(tree_); i; i = TreeView_GetNextVisible(tree_, i)) walk.push_back(i);
  EXPECT_EQ(walk, (std::vector<HTREEITEM>{a, b}));
  ASSERT_TRUE(TreeView_SelectItem(tree_, b));
  ASSERT_TRUE(TreeView_SelectItem(tree_, a1));  // selecting a child opens its parent
  walk.clear();
  for (HTREEITEM i = TreeView_GetFirstVisible(tree_); i; i = TreeView_GetNextVisible(tree_, i)) walk.push_back(i);
  EXPECT_EQ(walk, (std::vector<HTREEITEM>{a, a1, a2, b}));
  int changing = 0;
  for (const Notice& n : g_notices) changing += n.code == TVN_SELCHANGINGA;
  EXPECT_EQ(changing, 2);
  // The dialog may refuse a change.
  g_refuse = true;
  key(tree_, VK_DOWN);
  EXPECT_EQ(TreeView_GetSelection(tree_), a1);
  g_refuse = false;
  key(tree_, VK_DOWN);
  EXPECT_EQ(TreeView_GetSelection(tree_), a2);
  key(tree_, VK_LEFT);  // to the parent
  EXPECT_EQ(TreeView_GetSelection(tree_), a);
  TreeView_DeleteItem(tree_, a1);
  EXPECT_EQ(TreeView_GetChild(tree_, a), a2);
  TreeView_DeleteAllItems(tree_);
  EXPECT_EQ(TreeView_GetCount(tree_), 0u);
  EXPECT_EQ(TreeView_GetSelection(tree_), nullptr);
  // Handles are not used again: an old one names nothing.
  HTREEITEM c = insert(tree_, TVI_ROOT, "c", 3);
  EXPECT_NE(c, a);
  EXPECT_EQ(TreeView_GetChild(tree_, a), nullptr);
  TVITEMA it{};
  it.mask = TVIF_PARAM;
  it.hItem = b;
  EXPECT_FALSE(TreeView_GetItem(tree_, &it));
}

// A canvas that keeps the boxes filled in the face colour of a 16-pixel-wide bar.
class BarCanvas : public platform::Canvas {
 public:
  void fill(int x, int, int w, int, uint32_t rgb) override {
    if (w == 16 && rgb == platform::kColourFace) barX.push_back(x);
  }
  void edge(int, int, int, int, bool) override {}
  void text(const std::string&, int, int, int, int, uint32_t, bool) override {}
  int textWidth(const std::string& s) override { return int(s.size()) * 6; }
  int lineHeight() override { return 12; }
  void dots(int, int, int, int) override {}
  void picture(const uint32_t*, int, int, int, int) override {}
  void clip(int, int, int, int) override {}
  void unclip() override {}
  std::vector<int> barX;
};

// A tree with more rows open than fit shows a scroll bar at its right edge, and a click in
// the bar's lower half shows the next row without touching the selection; a tree whose
// rows fit has no bar and does not scroll.
TEST_F(ControlsTest, TreeShowsAScrollBarWhenItsRowsDoNotFit) {
  const platform::WindowData* d = platform::Lookup(tree_);
  const int w = int(d->frame.right - d->frame.left), h = int(d->frame.bottom - d->frame.top);
  for (const int count : {2, 12}) {
    SCOPED_TRACE(std::to_string(count) + " rows");
    TreeView_DeleteAllItems(tree_);
    std::vector<HTREEITEM> items;
    for (int i = 0; i < count; ++i) items.push_back(insert(tree_, TVI_ROOT, "item", i));
    ASSERT_TRUE(TreeView_SelectItem(tree_, items[0]));
    BarCanvas canvas;
    platform::ControlClassOf("SysTreeView32")->paint(tree_, canvas, 0, 0, false);
    const bool bar = count == 12;
    const bool drawn = std::count(canvas.barX.begin(), canvas.barX.end(), w - 2 - 16) > 0;
    EXPECT_EQ(drawn, bar);
    SendMessageA(tree_, WM_LBUTTONDOWN, 0, MAKELPARAM(w - 10, h - 10));
    EXPECT_EQ(TreeView_GetFirstVisible(tree_), bar ? items[1] : items[0]);
    EXPECT_EQ(TreeView_GetSelection(tree_), items[0]);
  }
}

TEST_F(ControlsTest, PictureListTakesBitmapsOfItsSize) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR, 2, 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR, 1, 0), nullptr);
}

// A canvas that counts what shows the focus: focus rectangles, and an edit field's caret,
// a text-coloured line one pixel wide and a text line high.
class FocusCanvas : public platform::Canvas {
 public:
  void fill(int, int, int w, int h, uint32_t rgb) override {
    if (w == 1 && h == lineHeight() && rgb == platform::kColourText) ++carets;
  }
  void edge(int, int, int, int, bool) override {}
  void text(const std::string&, int, int, int, int, uint32_t, bool) override {}
  int textWidth(const std::string& s) override { return int(s.size()) * 6; }
  int lineHeight() override { return 12; }
  void dots(int, int, int, int) override { ++frames; }
  void picture(const uint32_t*, int, int, int, int) override {}
  void clip(int, int, int, int) override {}
  void unclip() override {}
  int carets = 0, frames = 0;
};

// The control with the focus shows it, and only that one: a caret in the edit field, a
// focus frame in the list and in the tree, whether or not they hold a selection or items.
TEST_F(ControlsTest, TheFocusedControlShowsTheFocus) {
  SetWindowTextA(edit_, "abc");
  const HTREEITEM a = insert(tree_, TVI_ROOT, "a", 1);
  insert(tree_, TVI_ROOT, "b", 2);
  const struct {
    const char* what;
    HWND control;
    std::function<void()> setUp;
    bool caret;
  } cases[] = {
      {"edit field", edit_, [] {}, true},
      {"list with a selection", list_,
       [&] {
         SendMessageA(list_, LB_ADDSTRING, 0, LPARAM("one"));
         SendMessageA(list_, LB_SETCURSEL, 0, 0);
       },
       false},
      {"list without one", list_, [&] { SendMessageA(list_, LB_SETCURSEL, WPARAM(-1), 0); }, false},
      {"empty list", list_, [&] { SendMessageA(list_, LB_RESETCONTENT, 0, 0); }, false},
      {"tree with a selection", tree_, [&] { TreeView_SelectItem(tree_, a); }, false},
      {"tree without one", tree_, [&] { TreeView_SelectItem(tree_, nullptr); }, false},
      {"empty tree", tree_, [&] { TreeView_DeleteAllItems(tree_); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    const platform::WindowData* d = platform::Lookup(c.control);
    for (const bool focused : {true, false}) {
      FocusCanvas canvas;
      platform::ControlClassOf(d->className)->paint(c.control, canvas, 0, 0, focused);
      EXPECT_EQ(canvas.carets, focused && c.caret ? 1 : 0) << (focused ? "focused" : "not focused");
      EXPECT_EQ(canvas.frames, focused && !c.caret ? 1 : 0) << (focused ? "focused" : "not focused");
    }
  }
}

}  // namespace
