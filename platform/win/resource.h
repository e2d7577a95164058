// Resources carried inside the executable: bitmaps, WAVE sounds, the icon, dialog
// templates and the string table, looked up by module, type and name or number.
#pragma once

#include "platform/win/types.h"

#define MAKEINTRESOURCEA(i) ((LPCSTR)(uintptr_t)(WORD)(i))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

#define RT_BITMAP MAKEINTRESOURCEA(2)
#define RT_ICON MAKEINTRESOURCEA(3)
#define RT_DIALOG MAKEINTRESOURCEA(5)
#define RT_STRING MAKEINTRESOURCEA(6)
#define RT_GROUP_ICON MAKEINTRESOURCEA(14)

// The module whose file name matches `name` (case-insensitive, ".exe" ignored), or the
// program's own module for a null name. Null when no such module is loaded.
HMODULE GetModuleHandleA(LPCSTR name);
// The resource of that name (text or MAKEINTRESOURCE number) and type; null when absent.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// A handle to the resource's bytes; null for a null resource.
HGLOBAL LoadResource(HMODULE module, HRSRC res);
// The resource's first byte; the bytes stay valid for the life of the program.
LPVOID LockResource(HGLOBAL data);
// The resource's size in bytes; 0 for a null resource.
DWORD SizeofResource(HMODULE module, HRSRC res);
// Copies string `id` of the string table into buf (at most cchMax - 1 bytes of UTF-8, cut
// at a character boundary, then a zero). Returns the bytes copied; 0 when there is no such
// string or no room.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buf, int cchMax);

namespace platform {

// One resource as the resource compiler lays it out. Numbered types and names have a
// non-zero number and a null text; named ones a text and number 0.
//   bitmap: a BMP file without its 14-byte file header (it starts with the info header);
//   group icon: a whole .ico file; dialog: see dialog_template.h;
//   string: the UTF-8 text without terminator, id = string id; WAVE: the whole RIFF file.
struct ResourceEntry {
  uint16_t typeId;
  const char* typeName;
  uint16_t id;
  const char* name;
  const uint8_t* data;
  uint32_t size;
};

struct ResourceModule {
  const char* fileName;  // the executable's file name, e.g. "quarbo"
  const ResourceEntry* entries;
  size_t count;
};

// Makes a module's resources available. The first module registered is the program's
// own. Registering the same table again returns the same handle.
HMODULE RegisterResourceModule(const ResourceModule* module);
// Forgets every registered module (tests only).
void ResetResourceModules();

}  // namespace platform

// The program's own resources, made by the resource compiler from resources/quarbo.rc.
extern const platform::ResourceModule kQuarboResources;
