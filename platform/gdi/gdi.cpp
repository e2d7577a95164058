// Bitmaps, memory and surface device contexts, and StretchBlt. Objects are registered so
// that a handle is only followed when it names a live object of the right kind; the
// wizard thread may load its own pictures, hence the lock.
#include "platform/gdi/gdi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/win/resource.h"

// A bitmap with its own copy of the rows, in the order the resource stores them; storedRow turns a
// top-down y into a stored row. `selectedInto` and the context's `selected` point at each other
// and must change together.
struct HBITMAP__ {
  int width = 0;
  int height = 0;        // rows, positive
  bool topDown = false;  // rows stored top row first
  int bitCount = 0;      // 1, 4, 8, 24 or 32
  size_t stride = 0;     // bytes per stored row
  std::vector<uint8_t> bits;
  uint32_t colours[256] = {};  // 0x00RRGGBB
  int colourCount = 0;
  HDC selectedInto = nullptr;
  bool stock = false;  // the default bitmap of every memory context: never freed
};

// A surface context uses the pixel fields and a memory context uses `selected`; SelectObject and
// StretchBlt refuse the wrong kind.
struct HDC__ {
  bool surface = false;  // a display surface's context, else a memory context
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
  int pitch = 0;  // bytes
  // Null stands for the stock bitmap, which therefore never records a context in its
  // `selectedInto` and can be in many contexts at once.
  HBITMAP selected = nullptr;
};

namespace {

// Bounds each side of a loaded bitmap, so the largest, at 32 bits, takes 65536 * 16384 bytes.
constexpr int kMaxSide = 16384;

// Guards both sets and the links between contexts and bitmaps. isBitmap and isDC read the sets
// without locking, so callers hold it.
std::mutex g_lock;
std::unordered_set<const void*> g_bitmaps;
std::unordered_set<const void*> g_dcs;

// One monochrome pixel, whose row still takes 4 bytes. It is not in g_bitmaps, which is why
// DeleteObject refuses it while isBitmap names it separately.
HBITMAP__ g_stockBitmap = [] {
  HBITMAP__ b;
  b.width = b.height = 1;
  b.bitCount = 1;
  b.stride = 4;
  b.bits.assign(4, 0);
  b.colours[1] = 0xFFFFFF;
  b.colourCount = 2;
  b.stock = true;
  return b;
}();

bool isBitmap(const void* p) { return p == &g_stockBitmap || g_bitmaps.count(p) != 0; }
bool isDC(const void* p) { return g_dcs.count(p) != 0; }

// Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
// bytes.
size_t rowStride(int width, int bits) { return ((size_t(width) * size_t(bits) + 31) / 32) * 4; }

// A bitmap resource: the information header, the colour table, the rows. Every field is
// checked against the bytes there are; anything unusual gives null.
std::unique_ptr<HBITMAP__> parseDib(const uint8_t* data, size_t size) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  // Longer headers are accepted; the fields past the first 40 bytes are ignored and the colour
  // table starts after biSize bytes.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size) return nullptr;
  if (h.biPlanes != 1 || h.biCompression != BI_RGB) return nullptr;
  const int bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
  if (h.biWidth <= 0 || h.biWidth > kMaxSide) return nullptr;
  // Tested against -kMaxSide before any negation, because the lowest LONG has no positive
  // counterpart.
  if (h.biHeight == 0 || h.biHeight > kMaxSide || h.biHeight < -kMaxSide) return nullptr;

  size_t colours = h.biClrUsed;
  if (bits <= 8) {
    // No count means a full table: 16 entries for 4 bits.
    if (colours == 0) colours = size_t(1) << bits;
    if (colours > (size_t(1) << bits)) return nullptr;
  } else if (colours > 256) {
    return nullptr;  // an optional table of suggested colours, skipped
  }
  const size_t tableAt = h.biSize;
  // A 40-byte header with 256 colours puts the rows at 40 + 1024 = 1064.
  const size_t bitsAt = tableAt + colours * 4;
  auto b = std::make_unique<HBITMAP__>();
  b->width = h.biWidth;
  b->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  b->topDown = h.biHeight < 0;
  b->bitCount = bits;
  b->stride = rowStride(b->width, bits);
  const size_t bitsSize = b->stride * size_t(b->height);
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (bitsAt > size || size - bitsAt < bitsSize) return nullptr;
  if (bits <= 8) {
    b->colourCount = int(colours);
    for (size_t i = 0; i < colours; ++i) {
      const uint8_t* q = data + tableAt + 4 * i;
      // Entries are stored blue, green, red, reserved; the fourth byte is dropped.
      b->colours[i] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
    }
  }
  b->bits.assign(data + bitsAt, data + bitsAt + bitsSize);
  return b;
}

const uint8_t* storedRow(const HBITMAP__& b, int y) {
  // In a bottom-up bitmap of 10 rows, y = 0 is stored row 9.
  const int row = b.topDown ? y : b.height - 1 - y;
  return b.bits.data() + size_t(row) * b.stride;
}

uint8_t* storedRow(HBITMAP__& b, int y) {
  return const_cast<uint8_t*>(storedRow(static_cast<const HBITMAP__&>(b), y));
}

// The colour index at (x, y), top-down coordinates, of a bitmap of 8 bits or fewer.
int indexAt(const uint8_t* row, int x, int bits) {
  switch (bits) {
    case 8:
      return row[x];
    case 4:
      // The left pixel of each pair is in the high four bits.
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    default:
      // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted down by 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

// The inverse of indexAt. It rewrites just the bits of one pixel, so neighbours in the same byte
// keep their values.
void setIndexAt(uint8_t* row, int x, int bits, int v) {
  switch (bits) {
    case 8:
      row[x] = uint8_t(v);
      break;
    case 4: {
      const int shift = (x & 1) ? 0 : 4;
      row[x >> 1] = uint8_t((row[x >> 1] & ~(0x0F << shift)) | ((v & 0x0F) << shift));
      break;
    }
    default: {
      const int shift = 7 - (x & 7);
      row[x >> 3] = uint8_t((row[x >> 3] & ~(1 << shift)) | ((v & 1) << shift));
      break;
    }
  }
}

uint32_t pixelAt(const HBITMAP__& b, const uint8_t* row, int x) {
  if (b.bitCount <= 8) {
    const int i = indexAt(row, x, b.bitCount);
    return i < b.colourCount ? b.colours[i] : 0;  // an index past the table draws black
  }
  // Rows of 24 and 32 bits both begin each pixel with blue, green, red; a fourth byte is ignored.
  const uint8_t* p = row + size_t(x) * size_t(b.bitCount / 8);
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The same picture at another size, nearest pixel, same depth and colour table.
std::unique_ptr<HBITMAP__> resample(const HBITMAP__& s, int width, int height) {
  auto d = std::make_unique<HBITMAP__>();
  d->width = width;
  d->height = height;
  d->topDown = s.topDown;
  d->bitCount = s.bitCount;
  d->stride = rowStride(width, s.bitCount);
  d->bits.assign(d->stride * size_t(height), 0);
  std::memcpy(d->colours, s.colours, sizeof d->colours);
  d->colourCount = s.colourCount;
  const int bytes = s.bitCount / 8;
  for (int y = 0; y < height; ++y) {
    // Takes the source row under the centre of the new row. From 4 rows to 2, y = 0 gives 1 * 4 /
    // 4 = 1 and y = 1 gives 3 * 4 / 4 = 3; the result stays below s.height.
    const int sy = int((int64_t(y) * 2 + 1) * s.height / (int64_t(height) * 2));
    const uint8_t* src = storedRow(s, sy);
    uint8_t* dst = storedRow(*d, y);
    for (int x = 0; x < width; ++x) {
      const int sx = int((int64_t(x) * 2 + 1) * s.width / (int64_t(width) * 2));
      // Indices are copied unchanged, which is right because the colour table was copied too.
      if (s.bitCount <= 8)
        setIndexAt(dst, x, s.bitCount, indexAt(src, sx, s.bitCount));
      else
        std::memcpy(dst + size_t(x) * bytes, src + size_t(sx) * bytes, size_t(bytes));
    }
  }
  return d;
}

// Floor division for the nearest-pixel map of a stretch.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates toward zero: -1 / 4 gives 0, lowered here to -1. Exact quotients are
  // left alone.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// Finds, parses and if needed resizes the bitmap without the lock, which is taken just to register
// the finished handle. From then on the handle is owned by its user, until DeleteObject.
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type != IMAGE_BITMAP || (flags & LR_LOADFROMFILE) || !name) return nullptr;
  if (cx < 0 || cy < 0 || cx > kMaxSide || cy > kMaxSide) return nullptr;
  HRSRC res = FindResourceA(instance, name, RT_BITMAP);
  if (!res) return nullptr;
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, res)));
  std::unique_ptr<HBITMAP__> b = parseDib(data, SizeofResource(instance, res));
  if (!b) return nullptr;
  // Each side is chosen separately, so a zero cx with a nonzero cy changes the height alone.
  const int width = cx ? cx : b->width;
  const int height = cy ? cy : b->height;
  if (width != b->width || height != b->height) b = resample(*b, width, height);
  std::lock_guard<std::mutex> hold(g_lock);
  HBITMAP handle = b.release();
  g_bitmaps.insert(handle);
  return handle;
}

HDC CreateCompatibleDC(HDC) {
  HDC dc = new HDC__;
  std::lock_guard<std::mutex> hold(g_lock);
  g_dcs.insert(dc);
  return dc;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!isDC(dc) || dc->surface || !isBitmap(object)) return nullptr;
  auto* b = static_cast<HBITMAP>(object);
  HBITMAP previous = dc->selected ? dc->selected : &g_stockBitmap;
  if (b == previous) return previous;
  // A bitmap can be in one context at a time, which lets a single back pointer describe it.
  if (!b->stock && b->selectedInto) return nullptr;
  // The old bitmap is unlinked before the new one is linked, so that it can be deleted or selected
  // elsewhere.
  if (dc->selected) dc->selected->selectedInto = nullptr;
  dc->selected = b->stock ? nullptr : b;
  if (!b->stock) b->selectedInto = dc;
  return previous;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!isBitmap(object)) return 0;
  if (!out) return int(sizeof(BITMAP));
  if (size < int(sizeof(BITMAP))) return 0;
  auto* b = static_cast<HBITMAP>(object);
  BITMAP bm = {};
  bm.bmType = 0;
  bm.bmWidth = b->width;
  bm.bmHeight = b->height;
  bm.bmWidthBytes = LONG(b->stride);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = WORD(b->bitCount);
  // Points at the live rows, not a copy, so it is good until the bitmap is deleted.
  bm.bmBits = b->stock ? nullptr : b->bits.data();
  std::memcpy(out, &bm, sizeof bm);
  return int(sizeof bm);
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                int srcWidth, int srcHeight, DWORD rop) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (rop != SRCCOPY || !isDC(dst) || !isDC(src)) return FALSE;
  if (!dst->surface || !dst->pixels || src->surface || !src->selected) return FALSE;
  if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return FALSE;
  const HBITMAP__& b = *src->selected;
  // Each destination pixel takes the source pixel under its centre; source pixels outside
  // the bitmap leave the destination as it was.
  const int64_t x0 = std::max<int64_t>(x, 0),
                x1 = std::min<int64_t>(int64_t(x) + width, dst->width);
  // Computed in 64 bits, so that y + height cannot overflow; the loop then runs over rows inside
  // the surface.
  const int64_t y0 = std::max<int64_t>(y, 0),
                y1 = std::min<int64_t>(int64_t(y) + height, dst->height);
  for (int64_t dy = y0; dy < y1; ++dy) {
    // With y = -10, height 20 and srcHeight 10, the first visible row dy = 0 gives 21 * 10 / 40 =
    // 5, so clipping does not shift the picture.
    const int64_t sy = srcY + floorDiv((2 * (dy - y) + 1) * srcHeight, 2 * int64_t(height));
    if (sy < 0 || sy >= b.height) continue;
    const uint8_t* row = storedRow(b, int(sy));
    // The pitch is in bytes and may exceed width * 4, hence the step through a byte pointer.
    auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst->pixels) +
                                            size_t(dy) * size_t(dst->pitch));
    for (int64_t dx = x0; dx < x1; ++dx) {
      const int64_t sx = srcX + floorDiv((2 * (dx - x) + 1) * srcWidth, 2 * int64_t(width));
      if (sx < 0 || sx >= b.width) continue;
      out[dx] = pixelAt(b, row, int(sx));
    }
  }
  return TRUE;
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!isDC(dc) || dc->surface) return FALSE;
  // Without this the bitmap would keep pointing at a freed context and DeleteObject would go on
  // refusing it.
  if (dc->selected) dc->selected->selectedInto = nullptr;
  g_dcs.erase(dc);
  delete dc;
  return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Looks in g_bitmaps rather than calling isBitmap, which would let the stock bitmap through to
  // delete.
  if (!g_bitmaps.count(object)) return FALSE;
  auto* b = static_cast<HBITMAP>(object);
  if (b->selectedInto) return FALSE;
  g_bitmaps.erase(object);
  delete b;
  return TRUE;
}

namespace platform {

// Keeps the pointer without copying, so the pixels must stay valid until DestroySurfaceDC.
HDC CreateSurfaceDC(uint32_t* pixels, int width, int height, int pitchBytes) {
  if (!pixels || width <= 0 || height <= 0 || pitchBytes < width * 4) return nullptr;
  HDC dc = new HDC__;
  dc->surface = true;
  dc->pixels = pixels;
  dc->width = width;
  dc->height = height;
  dc->pitch = pitchBytes;
  std::lock_guard<std::mutex> hold(g_lock);
  g_dcs.insert(dc);
  return dc;
}

void DestroySurfaceDC(HDC dc) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Memory contexts are refused here, as DeleteDC refuses surface ones.
  if (!isDC(dc) || !dc->surface) return;
  g_dcs.erase(dc);
  delete dc;
}

}  // namespace platform
