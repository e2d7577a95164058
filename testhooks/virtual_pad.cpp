// The test program only: QUARBO_TEST_PAD=<fifo> plugs in-memory game controllers in and
// out and works their controls, one command a line, read on a thread of its own so that
// the game sees them as it would see a real pad (hot-plug events, then its state):
//
//   attach [unknown]            plug a pad in (unknown: one no mapping covers)
//   set <pad> <control> <value> a button 0/1 or an axis (SDL's names: a, start, dpleft,
//                               leftx, righttrigger, ...)
//   detach <pad>                pull it out
//
// Each command is answered on stderr: "QUARBO_PAD attached <pad>", "QUARBO_PAD ok <line>"
// or "QUARBO_PAD failed <line>". This file fills no entry of the hook table: it starts its
// thread as the program starts, and the pads reach the game only through the platform.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/dinput/virtual_pad.h"

namespace {

// A pad can be attached once the window layer has started SDL's controller subsystem.
int AttachWhenReady(bool known) {
  for (int i = 0; i < 500; ++i) {
    const int pad = platform::AttachVirtualPadForTest(known);
    if (pad >= 0) return pad;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

bool Run(const std::string& line) {
  std::istringstream in(line);
  std::string command, control;
  int pad = -1, value = 0;
  in >> command;
  if (command == "attach") {
    std::string kind;
    in >> kind;
    if (!kind.empty() && kind != "unknown") return false;
    pad = AttachWhenReady(kind.empty());
    if (pad < 0) return false;
    std::fprintf(stderr, "QUARBO_PAD attached %d\n", pad);
    return true;
  }
  if (command == "set" && (in >> pad >> control >> value))
    return platform::SetVirtualPadForTest(pad, control.c_str(), value);
  if (command == "detach" && (in >> pad)) return platform::DetachVirtualPadForTest(pad);
  return false;
}

void ReadCommands(std::string path) {
  // Opening a fifo waits for its writer; when the writer closes it, wait for the next one.
  // A plain file is read once.
  std::error_code error;
  const bool fifo = std::filesystem::is_fifo(path, error);
  do {
    std::ifstream in(path);
    if (!in) return;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      const bool done = Run(line);
      if (!done || line.rfind("attach", 0) != 0)
        std::fprintf(stderr, "QUARBO_PAD %s %s\n", done ? "ok" : "failed", line.c_str());
    }
  } while (fifo);
}

struct PadReader {
  PadReader() {
    const char* path = std::getenv("QUARBO_TEST_PAD");
    if (path && *path) std::thread(ReadCommands, std::string(path)).detach();
  }
} padReader;

}  // namespace
