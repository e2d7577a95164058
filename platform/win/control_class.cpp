// The table of control classes that a folder above registers (platform/commctrl/).
#include "platform/win/control_class.h"

#include <strings.h>

namespace platform {
namespace {

constexpr int kMaxControlClasses = 16;
const ControlClass* g_classes[kMaxControlClasses] = {};
int g_count = 0;

}  // namespace

bool RegisterControlClass(const ControlClass* cls) {
  if (!cls || !cls->name) return false;
  // Looked up before the check for room, so that registering a known class again still succeeds
  // when all 16 slots are taken. It also keeps the names unique, which lets ControlClassOf stop at
  // its first match.
  if (const ControlClass* known = ControlClassOf(cls->name)) return known == cls;
  if (g_count >= kMaxControlClasses) return false;
  g_classes[g_count++] = cls;
  return true;
}

const ControlClass* ControlClassOf(const std::string& className) {
  for (int i = 0; i < g_count; ++i)
    if (strcasecmp(g_classes[i]->name, className.c_str()) == 0) return g_classes[i];
  return nullptr;
}

}  // namespace platform
