/*
 * Counts each call, and prints the controls only when they differ from the value last printed,
 * which starts at 0.
 */
#include "testhooks/controls_trace.h"

#include <cstdio>

#include "platform/win/system.h"

namespace {
uint32_t Frames = 0;
}

uint32_t FramesRead() { return Frames; }

void TraceControls(uint32_t controls) {
  ++Frames;
  static uint32_t traced = 0;
  if (controls == traced) return;
  traced = controls;
  char line[32];
  std::snprintf(line, sizeof line, "CurrentControls 0x%02X\n", unsigned(traced));
  OutputDebugStringA(line);
}
