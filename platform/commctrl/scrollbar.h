// The vertical scroll bar that lists and trees show when their rows do not all fit: an
// arrow button at each end and a thumb where the first row shown lies in the whole.
// Inside the window layer; only platform/commctrl/ includes this.
#pragma once

#include "platform/win/control_class.h"

namespace platform {

constexpr int kScrollBarWidth = 16;

// Draws the bar in the box (x, y, kScrollBarWidth, h) for `count` rows of which `shown`
// fit, the first shown being `top`.
void PaintScrollBar(Canvas& c, int x, int y, int h, int top, int shown, int count);
// The first row to show after a click at `y` on a bar of height `h` (both from the bar's
// top): one row up in its upper half, one down in its lower, kept within 0..count-shown.
int ScrollBarClick(int y, int h, int top, int shown, int count);

}  // namespace platform
