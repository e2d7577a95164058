// Arbitrary bytes from arbitrary senders into the receive pass, over the fake session.
// Besides crashes and sanitizer reports it checks that the bytes around the block field
// in memory (the guard zones the address sanitizer keeps between globals) never change,
// and that every record the pass made is a record of this program.
//
// Input: a first byte of flags (bit 0: this machine hosts; bit 1: it holds a record of
// players 101 and 102; bit 2: one of them is pending respawn), then messages, each
//   1 byte   sender: 0 the session itself, 1..4 players 100 (this machine) to 103,
//            anything else that byte as an id
//   1 byte   length n
//   n bytes  the message
// The messages go through passes until none is left; a zero-byte message ends a pass.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/blockgrid.h"
#include "core/shell.h"
#include "core/world.h"
#include "game/fragments.h"
#include "game/receive.h"
#include "net/messages.h"
#include "net/session.h"
#include "platform/win/testing.h"
#include "tests/fakes/fake_dplay.h"

namespace {

constexpr DPID kLocal = 100;
constexpr int kGuardSpan = 64;  // bytes looked at on either side of the block field

struct Guard {
  const uint8_t* at;
  uint8_t value;
};

// Reads memory next to a global without the sanitizer's own check: these bytes are the
// guard zone, which nothing may touch.
__attribute__((no_sanitize("address"))) uint8_t peek(const uint8_t* at) { return *at; }

// The poisoned bytes just before and just after the block field, with their contents.
std::vector<Guard> guardBytes() {
  std::vector<Guard> guards;
  const uint8_t* grid = BlockGrid;
  for (int i = 1; i <= kGuardSpan; ++i) {
    const uint8_t* before = grid - i;
    const uint8_t* after = grid + kGridBytes - 1 + i;
    if (__asan_address_is_poisoned(before)) guards.push_back({before, peek(before)});
    if (__asan_address_is_poisoned(after)) guards.push_back({after, peek(after)});
  }
  return guards;
}

void checkGuards(const std::vector<Guard>& guards) {
  for (const Guard& g : guards)
    if (peek(g.at) != g.value) std::abort();
}

void setUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // Boxes (a lost session) are shown in memory and answered with Enter.
  platform::testing::UseHeadlessWindows();
  platform::testing::HoldTime(123456);
  // Without the guard zones on both sides the check below could not fail.
  const std::vector<Guard> guards = guardBytes();
  bool below = false, above = false;
  for (const Guard& g : guards) (g.at < BlockGrid ? below : above) = true;
  if (!below || !above) std::abort();
}

PlayerRecord someRecord(double x, double y, uint8_t kind) {
  PlayerRecord r;
  std::memset(&r, 0, sizeof r);
  r.x = x;
  r.y = y;
  r.shipKind = kind;
  r.heading = 7;
  r.alive = 1;
  r.vx = 0.01;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  if (size == 0) return 0;
  fake::FakeSession session;
  PlayObject = &session;
  session.hostPlayers = {101};  // player 101's machine hosts: its field is taken
  const uint8_t flags = data[0];
  IsHost = flags & 1;
  LocalPlayerId = kLocal;
  SessionLost = 0;
  MapReady = 0;
  ShipSpeed = 0.01;
  initMessageTypes();
  for (int i = 0; i < kGridBytes; ++i) BlockGrid[i] = uint8_t(i * 37);
  std::memset(FragmentTable, 0, sizeof FragmentTable);
  PlayerRecord local = someRecord(300, 200, 0);
  session.storeRecord(kLocal, &local, sizeof local);
  if (flags & 2) {
    PlayerRecord a = someRecord(10, 20, 1), b = someRecord(600, 440, 3);
    if (flags & 4) {
      b.alive = 0;
      b.respawnPending = 1;
      b.respawnTimer = 4000;
    }
    session.storeRecord(101, &a, sizeof a);
    session.storeRecord(102, &b, sizeof b);
  }

  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t who = data[at];
    const size_t length = data[at + 1];
    at += 2;
    const size_t take = length < size - at ? length : size - at;
    const DPID from = who == 0 ? DPID_SYSMSG : who <= 4 ? kLocal + who - 1 : DPID(who);
    session.queue(from, kLocal, std::vector<uint8_t>(data + at, data + at + take));
    at += take;
  }

  const std::vector<Guard> guards = guardBytes();
  // Each pass ends at an empty message or when the inbox is drained.
  for (size_t passes = 0; !session.inbox.empty() && passes <= size; ++passes) netPoll();
  if (!session.inbox.empty()) std::abort();  // a pass that handled nothing
  checkGuards(guards);

  // Records made here are whole, with a kind and heading the sheets and table hold.
  for (const auto& [id, bytes] : session.localData) {
    if (bytes.size() != sizeof(PlayerRecord)) std::abort();
    PlayerRecord r;
    std::memcpy(&r, bytes.data(), sizeof r);
    if (r.shipKind > 3 || r.heading < 0 || r.heading > 39) std::abort();
  }
  // Whatever this machine sent is one of the six messages at its size.
  for (const fake::SentMessage& m : session.sent)
    if (!checkReceivedMessage(m.bytes.data(), DWORD(m.bytes.size()))) std::abort();

  PlayObject = nullptr;
  freeReceiveBuffer();
  return 0;
}
