// Forty headings nine degrees apart, clockwise from straight up: heading 0 is up, 10 right,
// 20 down, 30 left. A speed s along heading h is the velocity (dirX(h) s, dirY(h) s).
#pragma once

// The number of headings: a heading is 0..39.
constexpr int kHeadings = 40;

// dirX[0..39] then dirY[0..39], each to six decimals as the game has always used them.
extern const double HeadingTable[2 * kHeadings];

inline double dirX(int h) { return HeadingTable[h]; }
inline double dirY(int h) { return HeadingTable[h + kHeadings]; }
