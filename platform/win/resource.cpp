/*
 * Serves the Windows resource calls from tables built into the program. Modules are registered
 * first, and the address of a module's record in the list is its handle. FindResourceA looks up an
 * entry by type and name, and LoadResource and SizeofResource read that entry's data pointer and
 * size without copying. LoadStringA uses the same search but copies the text into the caller's
 * buffer. A mutex guards the module list, while the tables themselves are read without it.
 */
#include "platform/win/resource.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <deque>

struct HINSTANCE__ {
  const platform::ResourceModule* module;
};
struct HRSRC__ {
  platform::ResourceEntry entry;
};

namespace {

std::mutex g_mutex;
std::deque<HINSTANCE__> g_modules;  // a deque keeps every module at its address

bool equalNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // The loop stops at the end of the shorter text, so the two are equal only if both end there.
  return *a == *b;
}

// "Quarbo.exe", "quarbo" and "QUARBO" all name the module "quarbo".
bool sameModuleName(const char* asked, const char* file) {
  std::string a(asked);
  // The ending goes first and the folder after it: "bin/Quarbo.exe" becomes "bin/Quarbo", then
  // "Quarbo". A name that is only ".exe" is kept whole.
  if (a.size() > 4 && equalNoCase(a.c_str() + a.size() - 4, ".exe")) a.resize(a.size() - 4);
  const char* slash = std::strrchr(a.c_str(), '/');
  const char* base = slash ? slash + 1 : a.c_str();
  return equalNoCase(base, file);
}

bool nameMatches(LPCSTR asked, uint16_t id, const char* name) {
  // This test must come first, because a numeric name is a small integer in a pointer and must not
  // be read as text. Id 0 never matches.
  if (IS_INTRESOURCE(asked)) return name == nullptr && id == LOWORD(asked) && id != 0;
  if (!name) {
    // "#102" names resource number 102.
    if (asked[0] == '#') return std::strtoul(asked + 1, nullptr, 10) == id && id != 0;
    return false;
  }
  return equalNoCase(asked, name);
}

// A null handle means the first module registered. Others are compared by address only and never
// followed, so an unknown handle just gives null.
const HINSTANCE__* moduleOf(HMODULE module) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!module) return g_modules.empty() ? nullptr : &g_modules.front();
  for (HINSTANCE__& m : g_modules)
    if (&m == module) return &m;
  return nullptr;
}

const platform::ResourceEntry* find(HMODULE module, LPCSTR name, LPCSTR type) {
  const HINSTANCE__* m = moduleOf(module);
  if (!m || !name || !type) return nullptr;
  // The first entry that matches both type and name wins, so table order decides between
  // duplicates.
  for (size_t i = 0; i < m->module->count; ++i) {
    const platform::ResourceEntry& e = m->module->entries[i];
    if (nameMatches(type, e.typeId, e.typeName) && nameMatches(name, e.id, e.name)) return &e;
  }
  return nullptr;
}

// A UTF-8 text cut to at most `limit` bytes without splitting a character.
size_t cutAtCharacter(const uint8_t* s, size_t n, size_t limit) {
  if (n <= limit) return n;
  // Steps back while the first byte left out is a continuation byte. For 61 C3 A9 and limit 2, A9
  // moves the cut to 1, where C3 starts a character, so one byte is kept.
  size_t cut = limit;
  while (cut > 0 && (s[cut] & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

namespace platform {

HMODULE RegisterResourceModule(const ResourceModule* module) {
  if (!module) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Registering the same table again returns the handle it already has.
  for (HINSTANCE__& m : g_modules)
    if (m.module == module) return &m;
  g_modules.push_back(HINSTANCE__{module});
  return &g_modules.back();
}

void ResetResourceModules() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Handles given out earlier point to removed records after this and must not be used again.
  g_modules.clear();
}

}  // namespace platform

HMODULE GetModuleHandleA(LPCSTR name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!name) return g_modules.empty() ? nullptr : &g_modules.front();
  for (HINSTANCE__& m : g_modules)
    if (sameModuleName(name, m.module->fileName)) return &m;
  return nullptr;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  const platform::ResourceEntry* e = find(module, name, type);
  // Entries live as long as the program; the handle is the entry itself.
  return e ? reinterpret_cast<HRSRC>(const_cast<platform::ResourceEntry*>(e)) : nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC res) {
  if (!res) return nullptr;
  // The pointer leads to the table's own bytes, so there is nothing to free.
  return const_cast<uint8_t*>(reinterpret_cast<const platform::ResourceEntry*>(res)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC res) {
  if (!res) return 0;
  return reinterpret_cast<const platform::ResourceEntry*>(res)->size;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buf, int cchMax) {
  if (!buf || cchMax <= 0) return 0;
  // Ends the buffer at once, so a string that is not found leaves it empty.
  buf[0] = '\0';
  if (id == 0 || id > 0xffff) return 0;
  const platform::ResourceEntry* e = find(instance, MAKEINTRESOURCEA(id), RT_STRING);
  if (!e) return 0;
  // One byte is kept for the terminator. The limit and the result count bytes, not characters.
  const size_t n = cutAtCharacter(e->data, e->size, size_t(cchMax - 1));
  std::memcpy(buf, e->data, n);
  buf[n] = '\0';
  return int(n);
}
