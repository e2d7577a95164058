// Picture lists: pictures of one size copied out of bitmaps, for the tree view.
#include <mutex>
#include <set>

#include "platform/commctrl/commctrl.h"
#include "platform/commctrl/controls.h"

struct HIMAGELIST__ : platform::PictureList {};

namespace platform {
namespace {
constexpr int kMaxSide = 256;
constexpr size_t kMaxPictures = 1024;

std::mutex g_mutex;
// Never destroyed: a list the program does not destroy lives until the process ends, as
// on the system, and stays reachable from here until then.
std::set<HIMAGELIST>& lists() {
  static auto* all = new std::set<HIMAGELIST>;
  return *all;
}
}  // namespace

PictureList* PictureListOf(void* handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto h = static_cast<HIMAGELIST>(handle);
  return lists().count(h) ? h : nullptr;
}

}  // namespace platform

using namespace platform;

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
  if (cx <= 0 || cy <= 0 || cx > kMaxSide || cy > kMaxSide) return nullptr;
  auto* list = new HIMAGELIST__;
  list->width = cx;
  list->height = cy;
  std::lock_guard<std::mutex> lock(g_mutex);
  lists().insert(list);
  return list;
}

int ImageList_Add(HIMAGELIST handle, HBITMAP picture, HBITMAP) {
  PictureList* list = PictureListOf(handle);
  BITMAP info{};
  if (!list || !picture || GetObjectA(picture, sizeof info, &info) != int(sizeof info)) return -1;
  const int count = int(info.bmWidth) / list->width;
  if (count <= 0 || info.bmHeight < list->height || list->pictures.size() + size_t(count) > kMaxPictures)
    return -1;
  // Copies the bitmap through the drawing layer, which knows every format it loads.
  std::vector<uint32_t> pixels(size_t(count) * size_t(list->width) * size_t(list->height));
  const int w = count * list->width;
  HDC dst = CreateSurfaceDC(pixels.data(), w, list->height, w * 4);
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, picture);
  const BOOL ok = old && StretchBlt(dst, 0, 0, w, list->height, src, 0, 0, w, list->height, SRCCOPY);
  if (old) SelectObject(src, old);
  DeleteDC(src);
  DestroySurfaceDC(dst);
  if (!ok) return -1;
  const int first = int(list->pictures.size());
  for (int i = 0; i < count; ++i) {
    std::vector<uint32_t> one(size_t(list->width) * size_t(list->height));
    for (int y = 0; y < list->height; ++y)
      for (int x = 0; x < list->width; ++x)
        one[size_t(y) * size_t(list->width) + size_t(x)] =
            pixels[size_t(y) * size_t(w) + size_t(i * list->width + x)] & 0xFFFFFF;
    list->pictures.push_back(std::move(one));
  }
  return first;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
  PictureList* list = PictureListOf(handle);
  return list ? int(list->pictures.size()) : 0;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!lists().count(handle)) return FALSE;
  lists().erase(handle);
  delete handle;
  return TRUE;
}
