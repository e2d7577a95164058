// BuildPalette: the 3-3-2 default, replaced by the colour table of a bitmap resource of
// that name or, when there is none, of a BMP file of that name in the current directory.
#include <cstring>

#include "core/shell.h"
#include "display/display.h"
#include "platform/win/file.h"
#include "platform/win/resource.h"
#include "platform/win/system.h"

namespace {

constexpr int kEntries = 256;
constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);  // 40

void FillDefault(PALETTEENTRY* table) {
  for (int i = 0; i < kEntries; ++i) {
    table[i].peRed = BYTE(((i >> 5) & 7) * 255 / 7);
    table[i].peGreen = BYTE(((i >> 2) & 7) * 255 / 7);
    table[i].peBlue = BYTE((i & 3) * 255 / 3);
    table[i].peFlags = 0;
  }
}

// The number of colours the header announces, at most 256.
DWORD ColourCount(const BITMAPINFOHEADER& h) {
  DWORD n = h.biClrUsed ? h.biClrUsed : (DWORD(1) << h.biBitCount);
  return n < kEntries ? n : kEntries;
}

// A resource is a BMP without its file header. Only a well-formed header whose table lies
// wholly inside the resource contributes colours.
void TakeResourceColours(PALETTEENTRY* table, const BYTE* data, DWORD size) {
  if (size < kInfoHeaderSize) return;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  if (h.biSize < kInfoHeaderSize || h.biBitCount > 8 || h.biSize > size) return;
  const DWORD n = ColourCount(h);
  if ((size - h.biSize) / sizeof(RGBQUAD) < n) return;
  for (DWORD i = 0; i < n; ++i) {
    RGBQUAD q;
    std::memcpy(&q, data + h.biSize + i * sizeof q, sizeof q);
    table[i].peRed = q.rgbRed;
    table[i].peGreen = q.rgbGreen;
    table[i].peBlue = q.rgbBlue;
    table[i].peFlags = 0;
  }
}

// The file's table is read straight over the palette, then its first n entries turn from
// blue-green-red into red-green-blue. Only bytes that were read take part.
void TakeFileColours(PALETTEENTRY* table, LPCSTR name) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BYTE fileHeader[kFileHeaderSize];
  BITMAPINFOHEADER h = {};
  DWORD fileHeaderRead = 0, headerRead = 0, tableRead = 0;
  ReadFile(file, fileHeader, sizeof fileHeader, &fileHeaderRead, nullptr);
  ReadFile(file, &h, sizeof h, &headerRead, nullptr);
  ReadFile(file, table, kEntries * sizeof(PALETTEENTRY), &tableRead, nullptr);
  CloseHandle(file);
  if (headerRead != sizeof h || h.biSize != kInfoHeaderSize || h.biBitCount > 8) return;
  DWORD n = ColourCount(h);
  if (n > tableRead / sizeof(PALETTEENTRY)) n = tableRead / sizeof(PALETTEENTRY);
  for (DWORD i = 0; i < n; ++i) {
    const BYTE blue = table[i].peRed;
    table[i].peRed = table[i].peBlue;
    table[i].peBlue = blue;
  }
}

}  // namespace

IDirectDrawPalette* BuildPalette(LPCSTR name) {
  PALETTEENTRY table[kEntries];
  FillDefault(table);
  if (HRSRC res = FindResourceA(ModuleInstance, name, RT_BITMAP)) {
    HGLOBAL data = LoadResource(ModuleInstance, res);
    const auto* bytes = static_cast<const BYTE*>(LockResource(data));
    if (!bytes)
      OutputDebugStringA("lock resource failed\n");
    else
      TakeResourceColours(table, bytes, SizeofResource(ModuleInstance, res));
  } else {
    TakeFileColours(table, name);
  }
  IDirectDrawPalette* palette = nullptr;
  if (!ddraw || ddraw->CreatePalette(DDPCAPS_8BIT, table, &palette, nullptr) != DD_OK)
    return nullptr;
  return palette;
}
