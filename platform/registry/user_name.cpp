// GetUserNameA: the login name from the user database.
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/registry/registry.h"

BOOL GetUserNameA(LPSTR buffer, DWORD* size) {
  if (!size) return FALSE;
  // The strings in `entry` point into this buffer, so it must live until the name has been copied
  // out.
  std::vector<char> scratch(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) != 0 || !found ||
      !found->pw_name)
    return FALSE;
  const size_t need = std::strlen(found->pw_name) + 1;
  // Too little room still reports the size, so a caller can allocate and ask again.
  if (!buffer || *size < need) {
    *size = DWORD(need);
    return FALSE;
  }
  std::memcpy(buffer, found->pw_name, need);
  *size = DWORD(need);
  return TRUE;
}
