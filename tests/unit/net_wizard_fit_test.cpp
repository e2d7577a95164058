// Each provider's name fits the provider field of every second page on one line, in the
// dialog font at the page's size: a longer one wraps, and its second line is cut off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shell.h"
#include "net/wizard.h"
#include "platform/dplay/dplay.h"
#include "platform/win/dialog_paint.h"
#include "platform/win/dialog_template.h"
#include "platform/win/resource.h"

namespace {

BOOL collectName(GUID*, LPSTR name, DWORD, DWORD, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(name ? name : "");
  return TRUE;
}

TEST(ProviderName, FitsTheProviderFieldOnOneLine) {
  std::vector<std::string> names;
  ASSERT_EQ(DirectPlayEnumerateA(collectName, &names), DP_OK);
  ASSERT_FALSE(names.empty());
  HMODULE module = platform::RegisterResourceModule(&kQuarboResources);
  for (int page : {IDD_HOST, IDD_JOIN}) {
    HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(page), RT_DIALOG);
    ASSERT_TRUE(res) << page;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, res)));
    platform::DialogTemplate form;
    ASSERT_TRUE(platform::ReadDialogTemplate(bytes, SizeofResource(module, res), &form)) << page;
    int baseX = 0, baseY = 0;
    platform::DialogFonts::Get().baseUnits(form.pointSize, &baseX, &baseY);
    bool found = false;
    for (const platform::DialogControl& c : form.controls) {
      if (c.id != IDC_SERVICEPROVIDER) continue;
      found = true;
      const int room = (c.cx * baseX + 2) / 4;  // dialog units to pixels
      for (const std::string& name : names) {
        int w = 0, h = 0;
        platform::DialogFonts::Get().measure(name, form.pointSize, false, &w, &h);
        EXPECT_LE(w, room) << "\"" << name << "\" on page " << page;
      }
    }
    EXPECT_TRUE(found) << page;
  }
}

}  // namespace
