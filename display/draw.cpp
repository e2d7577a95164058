// Frame drawing: one colour fill, one colour-keyed fast blit per sprite, one copy into the
// window. A lost surface restores the whole display and drops that one blit; a surface
// still drawing gets the same call again.
#include "display/draw.h"

#include <climits>

#include "core/fragment_table.h"
#include "core/shell.h"
#include "display/display.h"
#include "platform/win/system.h"

namespace {

constexpr int kTileSize = 16;
constexpr RECT kBlockTile = {224, 0, 240, 16};
constexpr int kShotLeft = 304;
constexpr int kShotStep = 4;
constexpr int kShotSize = 3;

// The retry rule around one DirectDraw call.
template <class Call>
void WithRetry(Call call) {
  for (;;) {
    const HRESULT hr = call();
    if (hr == DDERR_WASSTILLDRAWING) continue;
    if (hr == DDERR_SURFACELOST) RestoreDisplay();
    return;
  }
}

// A position becomes a pixel by truncation toward zero. One that no int can hold becomes
// INT_MIN, which lies outside every surface, so the display refuses the blit.
int ToPixel(double v) {
  if (!(v > double(INT_MIN) - 1.0 && v < double(INT_MAX) + 1.0)) return INT_MIN;
  return int(v);
}

}  // namespace

void BlitToBack(int x, int y, IDirectDrawSurface* source, const RECT* rect, DWORD flags) {
  if (!backSurface || !source) return;
  WithRetry([&] { return backSurface->BltFast(DWORD(x), DWORD(y), source, rect, flags); });
}

void DrawBlock(int column, int row) {
  BlitToBack(kTileSize * column, kTileSize * row, tileStrip, &kBlockTile, DDBLTFAST_SRCCOLORKEY);
}

void DrawShip(const PlayerRecord& record) {
  const RECT cell = ShipCellRect(int8_t(record.heading));
  if (record.shipKind >= kShipKinds) {
    OutputDebugStringA("Ship type not specified\n");
    return;
  }
  BlitToBack(ToPixel(record.x), ToPixel(record.y), shipSheets[record.shipKind], &cell,
             DDBLTFAST_SRCCOLORKEY);
}

void DrawShot(const PlayerRecord& record) {
  // No range test on the kind: the display refuses a dot outside the strip.
  const int k = uint8_t(record.shipKind);
  const RECT dot = {kShotLeft + kShotStep * k, 0, kShotLeft + kShotStep * k + kShotSize, kShotSize};
  BlitToBack(ToPixel(record.shotX), ToPixel(record.shotY), tileStrip, &dot, DDBLTFAST_SRCCOLORKEY);
}

void DrawFragments() {
  for (const Fragment& f : FragmentTable)
    if (f.active) BlitToBack(ToPixel(f.x), ToPixel(f.y), f.sheet, &f.source, DDBLTFAST_SRCCOLORKEY);
}

void ClearBack() {
  if (!backSurface) return;
  DDBLTFX fx = {};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = transparentColor;
  WithRetry([&] { return backSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx); });
}

HRESULT PresentFrame() {
  if (!primarySurface || !backSurface) return E_FAIL;
  return primarySurface->Blt(&windowRect, backSurface, nullptr, DDBLT_WAIT, nullptr);
}

void ShowTitle() {
  if (!primarySurface || !titlePalette || !backSurface) return;
  primarySurface->SetPalette(titlePalette);
  HBITMAP title = static_cast<HBITMAP>(
      LoadImageA(ModuleInstance, "SPLASH", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!title) return;
  DDCopyBitmap(backSurface, title, 0, 0, 0, 0);
  DeleteObject(title);
  WithRetry(
      [&] { return primarySurface->Blt(&windowRect, backSurface, nullptr, DDBLT_WAIT, nullptr); });
}

void SelectShipPalette() {
  if (primarySurface) primarySurface->SetPalette(shipPalette);
}
