// The display objects: creation in the window set-up, restore after a loss, release.
#include "display/display.h"

#include "core/resource_ids.h"
#include "core/shell.h"

IDirectDraw* ddraw = nullptr;
IDirectDrawSurface* primarySurface = nullptr;
IDirectDrawClipper* clipper = nullptr;
IDirectDrawSurface* backSurface = nullptr;
IDirectDrawSurface* shipSheets[kShipKinds] = {nullptr, nullptr, nullptr, nullptr};
IDirectDrawSurface* tileStrip = nullptr;
IDirectDrawPalette* shipPalette = nullptr;
IDirectDrawPalette* titlePalette = nullptr;
DWORD transparentColor = 0;

namespace {

constexpr int kSheetWidth = 320;
constexpr int kSheetHeight = 128;
constexpr int kStripHeight = 16;
constexpr int kStripTop = kShipKinds * kSheetHeight;  // 512 in SSHIPBMP
// Ten headings to a row of cells, four rows: all forty.
static_assert(kSheetWidth == kSheetColumns * kShipSize && kSheetHeight == 4 * kShipSize);

// The failure of ship sheet k shows string IDS_SHIP_SURFACE0_FAILED + k.
static_assert(IDS_SHIP_SURFACE0_FAILED + kShipKinds - 1 == IDS_SHIP_SURFACE3_FAILED);

bool Fail(UINT id) {
  ShowError(id);
  return false;
}

HRESULT CreateOffscreen(int width, int height, IDirectDrawSurface** out) {
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = DWORD(width);
  desc.dwHeight = DWORD(height);
  return ddraw->CreateSurface(&desc, out, nullptr);
}

template <class T>
void ReleaseSlot(T*& slot) {
  if (slot) {
    slot->Release();
    slot = nullptr;
  }
}

// A new palette into a slot, releasing the one it held.
bool RebuildPalette(IDirectDrawPalette*& slot, LPCSTR name) {
  // The new palette is made before the old one is released, so a failure leaves the slot as it
  // was.
  IDirectDrawPalette* palette = BuildPalette(name);
  if (!palette) return false;
  ReleaseSlot(slot);
  slot = palette;
  return true;
}

}  // namespace

// The order matters: ddraw makes every other object, and the clipper needs both the window and the
// primary surface. A failure returns at once and leaves what was already made in its slots;
// ReleaseDisplay copes with such a partial set because it skips empty ones.
bool CreateDisplay(void (*fitWindow)()) {
  if (FAILED(DirectDrawCreate(nullptr, &ddraw, nullptr))) return Fail(IDS_DDRAW_CREATE_FAILED);
  if (FAILED(ddraw->SetCooperativeLevel(GameWindow, DDSCL_NORMAL)))
    return Fail(IDS_COOPERATIVE_LEVEL_FAILED);

  if (fitWindow) fitWindow();

  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(ddraw->CreateSurface(&desc, &primarySurface, nullptr)))
    return Fail(IDS_FRONT_BUFFER_FAILED);
  if (FAILED(CreateOffscreen(kBackWidth, kBackHeight, &backSurface)))
    return Fail(IDS_BACK_BUFFER_FAILED);
  if (FAILED(ddraw->CreateClipper(0, &clipper, nullptr))) return Fail(IDS_CREATE_CLIPPER_FAILED);
  // With DDSCL_NORMAL the primary surface is the whole desktop, so the clipper keeps blits inside
  // the visible part of the window.
  if (FAILED(clipper->SetHWnd(0, GameWindow))) return Fail(IDS_CLIPPER_HWND_FAILED);
  if (FAILED(primarySurface->SetClipper(clipper))) return Fail(IDS_CLIPPER_ATTACH_FAILED);
  for (int kind = 0; kind < kShipKinds; ++kind)
    if (FAILED(CreateOffscreen(kSheetWidth, kSheetHeight, &shipSheets[kind])))
      return Fail(IDS_SHIP_SURFACE0_FAILED + UINT(kind));
  if (FAILED(CreateOffscreen(kSheetWidth, kStripHeight, &tileStrip)))
    return Fail(IDS_NUMBER_SURFACE_FAILED);
  // The surfaces have no pictures yet; the restore path loads them, so first creation and recovery
  // after a loss share one routine.
  if (!RestoreDisplay()) return Fail(IDS_RESTORE_FAILED);
  return true;
}

// Also reached from the drawing code when a blit reports a lost surface. Restore gives back memory
// but not its contents, which is why the pictures are loaded again. A false return can leave the
// work half done, with some surfaces restored and others not.
bool RestoreDisplay() {
  IDirectDrawSurface* const surfaces[] = {primarySurface, backSurface,   shipSheets[0],
                                          shipSheets[1],  shipSheets[2], shipSheets[3],
                                          tileStrip};
  // An empty slot counts as failure, so the code below can use each surface without testing it.
  for (IDirectDrawSurface* s : surfaces)
    if (!s || s->Restore() != DD_OK) return false;

  if (!RebuildPalette(titlePalette, "SPLASH")) return false;
  if (!RebuildPalette(shipPalette, "SSHIP")) return false;
  primarySurface->SetPalette(shipPalette);

  HBITMAP sheets = static_cast<HBITMAP>(
      LoadImageA(ModuleInstance, "SSHIPBMP", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!sheets) return false;
  for (int kind = 0; kind < kShipKinds; ++kind) {
    // The sheets lie one below another in the picture: kind 2 is read from row 256, and the tile
    // strip follows at row 512.
    if (DDCopyBitmap(shipSheets[kind], sheets, 0, kSheetHeight * kind, kSheetWidth, kSheetHeight) !=
        DD_OK) {
      DeleteObject(sheets);
      return false;
    }
  }
  if (DDCopyBitmap(tileStrip, sheets, 0, kStripTop, kSheetWidth, kStripHeight) != DD_OK) {
    DeleteObject(sheets);
    return false;
  }
  DeleteObject(sheets);

  // The keys are read from pixel (0,0), so this has to come after the pictures are copied in.
  transparentColor = ReadKeyColor(shipSheets[0]);
  for (int kind = 0; kind < kShipKinds; ++kind) SetSourceKey(shipSheets[kind]);
  SetSourceKey(tileStrip);
  return true;
}

void ReleaseDisplay() {
  for (int kind = 0; kind < kShipKinds; ++kind) ReleaseSlot(shipSheets[kind]);
  ReleaseSlot(tileStrip);
  // The clipper may go before the primary surface, which holds its own reference to it.
  ReleaseSlot(clipper);
  ReleaseSlot(primarySurface);
  ReleaseSlot(backSurface);
  ReleaseSlot(shipPalette);
  ReleaseSlot(titlePalette);
  // Released last, since the other objects were created through it.
  ReleaseSlot(ddraw);
}
