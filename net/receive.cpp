/*
 * Holds the block for incoming messages and frees it, resetting pointer and capacity together.
 */
#include "net/receive.h"

#include <cstdlib>

void* ReceiveBuffer = nullptr;
DWORD ReceiveBufferCapacity = 0;

void freeReceiveBuffer() {
  std::free(ReceiveBuffer);
  ReceiveBuffer = nullptr;
  ReceiveBufferCapacity = 0;
}
