/*
 * Keeps the block field as one shared bit array. Every access by cell or byte is checked against
 * the field's bounds before an index is computed, and newField relies on addBlock's result to
 * count its blocks.
 */
#include "core/blockgrid.h"

#include <cstring>

#include "core/random.h"

uint8_t BlockGrid[kGridBytes];

int isSolid(int col, int row) {
  if (col < 0 || row < 0 || col >= kGridColumns || row >= kGridRows) return 1;
  return (BlockGrid[row * kGridRowBytes + col / 8] >> (col % 8)) & 1;
}

int addBlock(int col, int row) {
  // Coordinates can come from another machine; the grid is never written outside.
  if (col < 0 || row < 0 || col >= kGridColumns || row >= kGridRows) return 0;
  // Column 13 of row 2 is byte 2 * 5 + 1 = 11, bit 5.
  uint8_t& cell = BlockGrid[row * kGridRowBytes + col / 8];
  const uint8_t mask = uint8_t(1u << (col % 8));
  if (cell & mask) return 0;
  cell |= mask;
  return 1;
}

void clearBlockBits(int row, int byteIndex, int mask) {
  if (row < 0 || row >= kGridRows || byteIndex < 0 || byteIndex >= kGridRowBytes) return;
  BlockGrid[row * kGridRowBytes + byteIndex] &= uint8_t(~mask);
}

void newField() {
  std::memset(BlockGrid, 0, sizeof BlockGrid);
  int placed = 0;
  // A taken cell adds 0, so the loop draws again.
  while (placed < 3) {
    const int col = randomRange(0, kGridColumns);
    const int row = randomRange(0, kGridRows);
    placed += addBlock(col, row);
  }
}
