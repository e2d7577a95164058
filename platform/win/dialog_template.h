// The dialog template format that the resource compiler writes and the dialog manager
// reads. All integers little-endian; a "str" is a u16 byte count and that many UTF-8 bytes.
//
//   u32 style, u32 exStyle
//   i16 x, i16 y, i16 cx, i16 cy            dialog units
//   u16 pointSize, str fontName, str caption
//   u16 controlCount, then per control:
//     str className                         "BUTTON", "STATIC", "EDIT", "LISTBOX", "SysTreeView32"
//     u32 style, u32 exStyle
//     i16 x, i16 y, i16 cx, i16 cy
//     i32 id                                -1 for a control without id
//     str text                              "#102" names icon resource 102
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

namespace platform {

struct DialogControl {
  std::string className;
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  int id = -1;
  std::string text;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  int pointSize = 0;
  std::string fontName;
  std::string caption;
  std::vector<DialogControl> controls;
};

// At most this many controls and this many bytes per text; larger templates are refused.
constexpr size_t kMaxDialogControls = 256;
constexpr size_t kMaxDialogText = 4096;

std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& dlg);
// False when the bytes are short, over-long, carry trailing bytes or break a limit above.
bool ReadDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* out);

}  // namespace platform
