// Floods of ENet commands that ENet would keep, each in the form that once grew a host's
// memory without bound: commands with empty or one-byte payloads that wait for a reliable
// command that never comes, from a member and from a stranger that only did ENet's
// handshake. The host is a test peer process, so that its resident memory is its own;
// it stays within a bound, and the session goes on.
#include <enet/enet.h>
#include <enet/protocol.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "tests/session/guid_text.h"
#include "tests/session/hostile.h"
#include "tests/session/peer_process.h"

namespace {

using namespace hostile;
using sessiontest::guidText;
using sessiontest::Peer;

// Resident memory of a process, in kB (0 when it cannot be read).
size_t residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

struct Flood {
  const char* name;
  bool member;      // a member, or a stranger whose link waits for its join request
  uint8_t command;  // ENet's command number, flags included
  uint8_t channel;
  size_t payload;
};

// One datagram of the rogue's link, full of `command`s that ENet would keep: each with a
// sequence pair of its own, reliable numbers ahead of where the link is.
std::vector<uint8_t> floodDatagram(const ENetPeer* p, const Flood& f, uint32_t* counter) {
  const uint16_t word = uint16_t(p->outgoingPeerID | (p->outgoingSessionID << 12));
  std::vector<uint8_t> b = {uint8_t(word >> 8), uint8_t(word), 0, 0, 0, 0};
  std::memcpy(b.data() + 2, &p->connectID, 4);
  const uint8_t kind = f.command & ENET_PROTOCOL_COMMAND_MASK;
  const size_t length = enet_protocol_command_size(kind) + f.payload;
  while (b.size() + length <= 1400) {
    const uint32_t n = (*counter)++;
    // Reliable numbers 100 to 24,000 ahead, within the windows ENet keeps.
    const uint16_t reliable = uint16_t(100 + (n >> 16) % 24000);
    const uint16_t other = uint16_t(n);
    std::vector<uint8_t> c = {f.command, f.channel, uint8_t(reliable >> 8), uint8_t(reliable)};
    if (kind == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) {
      c[2] = uint8_t((100 + n % 24000) >> 8);
      c[3] = uint8_t(100 + n % 24000);
    } else {
      c.push_back(uint8_t(other >> 8));  // unreliable number, or unsequenced group
      c.push_back(uint8_t(other));
    }
    c.push_back(uint8_t(f.payload >> 8));
    c.push_back(uint8_t(f.payload));
    c.insert(c.end(), f.payload, 0x42);
    b.insert(b.end(), c.begin(), c.end());
  }
  ENetBuffer all;
  all.data = b.data();
  all.dataLength = b.size();
  const uint32_t tag = linkTag(&all, 1);
  std::memcpy(b.data() + 2, &tag, 4);
  return b;
}

TEST(MemoryFlood, NoCommandFloodGrowsTheHostsMemory) {
  // Each flood this long, at a host of its own, which may grow by this much.
  constexpr auto kFloodTime = std::chrono::milliseconds(1500);
  constexpr size_t kBoundKb = 16 * 1024;
  const Flood floods[] = {
      {"member: empty unreliable commands on the unreliable channel", true,
       ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE, kChannelUnreliable, 0},
      {"member: one-byte unreliable commands on the reliable channel", true,
       ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE, kChannelReliable, 1},
      {"member: one-byte reliable commands ahead", true,
       uint8_t(ENET_PROTOCOL_COMMAND_SEND_RELIABLE) | uint8_t(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE),
       kChannelReliable, 1},
      {"member: one-byte unsequenced commands", true,
       uint8_t(ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED) | uint8_t(ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED),
       kChannelUnreliable, 1},
      {"stranger: empty unreliable commands on the unreliable channel", false,
       ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE, kChannelUnreliable, 0},
      {"stranger: one-byte unreliable commands on the reliable channel", false,
       ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE, kChannelReliable, 1},
  };
  const std::vector<std::string> args = {"--ports", "43700:8", "--app", guidText(kApp),
                                         "--host-address", "127.0.0.1"};
  constexpr uint16_t kPort = 43700;  // the host's, the first of the range
  for (const Flood& f : floods) {
    Peer h("h", args);
    ASSERT_NE(h.waitPrefix("ready", 10000), "");
    ASSERT_EQ(h.run("host memory"), "ok host");
    ASSERT_EQ(h.run("create h").rfind("ok create ", 0), 0u);
    Peer v("v", args);
    ASSERT_NE(v.waitPrefix("ready", 10000), "");
    ASSERT_EQ(v.run("join memory"), "ok join") << f.name;
    ASSERT_EQ(v.run("create v").rfind("ok create ", 0), 0u) << f.name;
    const size_t before = residentKb(h.pid());
    ASSERT_GT(before, 0u);
    Rogue r(kPort);
    r.sendRaw(encodeEnumRequest(kApp, 7));
    ASSERT_TRUE(r.pumpUntil([&] { return !r.oob_.empty(); }, 3000)) << f.name;
    OobDatagram reply;
    ASSERT_TRUE(decodeOob(r.oob_[0].data(), r.oob_[0].size(), &reply)) << f.name;
    if (f.member) {
      ASSERT_NE(joinRogue(r, reply.instance, nullptr).player, 0u) << f.name;
    } else {
      r.dial(reply.cookie);
      ASSERT_TRUE(r.pumpUntil([&] { return r.connected_; }, 3000)) << f.name;
    }
    uint32_t counter = 0;
    size_t sent = 0, now = before;
    const auto until = Clock::now() + kFloodTime;
    // Stops early once past the bound: the fault grows a host by gigabytes a second.
    while (Clock::now() < until && now < before + kBoundKb) {
      for (int i = 0; i < 64; ++i, ++sent) r.sendRaw(floodDatagram(r.peer_, f, &counter));
      r.pump(0);
      now = std::max(now, residentKb(h.pid()));
    }
    std::printf("%s: %zu datagrams, %zu commands; the host grew by %zu kB\n", f.name, sent,
                size_t(counter), now - before);
    EXPECT_LT(now, before + kBoundKb) << f.name;
    // The honest member still hears the host.
    const size_t mark = v.size();
    EXPECT_EQ(h.run("send 0 g 20 24 0 3"), "ok send 20") << f.name;
    EXPECT_TRUE(v.waitCount(
        [](const std::string& l) { return l.rfind("recv ", 0) == 0 && l.find(" 3 ok") != std::string::npos; },
        20, 5000, mark)) << f.name;
    if (HasFailure()) {
      h.dump();
      v.dump();
      return;
    }
  }
}

}  // namespace
