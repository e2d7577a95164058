/*
 * Draws a scroll bar and answers clicks on it without keeping any state: callers pass the first
 * row shown and get the new one back.
 */
#include "platform/commctrl/scrollbar.h"

#include <algorithm>

namespace platform {

void PaintScrollBar(Canvas& c, int x, int y, int h, int top, int shown, int count) {
  const int w = kScrollBarWidth;
  c.fill(x, y, w, h, 0xE8E8E8);
  c.fill(x, y, w, w, kColourFace);
  c.edge(x, y, w, w, true);
  c.fill(x, y + h - w, w, w, kColourFace);
  c.edge(x, y + h - w, w, w, true);
  const int track = h - 2 * w;
  // With a track of 100, 10 of 40 rows shown give a thumb of 25, and top 6 starts it 75 * 6 / 30 =
  // 15 pixels down the track.
  const int thumb = std::max(8, track * shown / std::max(1, count));
  const int ty = y + w + (track - thumb) * top / std::max(1, count - shown);
  c.fill(x, ty, w, thumb, kColourFace);
  c.edge(x, ty, w, thumb, true);
  for (int k = 0; k < 4; ++k) {
    c.fill(x + 8 - k, y + 6 + k, 2 * k + 1, 1, kColourText);
    c.fill(x + 8 - k, y + h - 7 - k, 2 * k + 1, 1, kColourText);
  }
}

int ScrollBarClick(int y, int h, int top, int shown, int count) {
  const int next = top + (y < h / 2 ? -1 : 1);
  return std::max(0, std::min(next, count - shown));
}

}  // namespace platform
