// The block field: 40 columns x 30 rows of 16 x 16-pixel cells, one bit per cell.
// Row r is bytes 5r..5r+4; column c is bit (c mod 8) of byte 5r + c div 8. This byte
// image is also the body of the map message, so the layout must stay exactly this.
#pragma once

#include <cstdint>

constexpr int kGridColumns = 40;
constexpr int kGridRows = 30;
constexpr int kGridRowBytes = 5;
constexpr int kGridBytes = kGridRows * kGridRowBytes;  // 150

extern uint8_t BlockGrid[kGridBytes];

// 1 outside the field (col < 0, row < 0, col > 39, row > 29) or where a block is.
int isSolid(int col, int row);
// Sets the cell: 1 when it was empty, 0 when it already held a block. A cell outside the
// field (from another machine's message) changes nothing and yields 0.
int addBlock(int col, int row);
// Clears the bits of mask in byte 5 * row + byteIndex. Outside the 150 bytes: nothing.
void clearBlockBits(int row, int byteIndex, int mask);
// Empties the grid and places three blocks in three distinct random cells.
void newField();
