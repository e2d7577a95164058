// One machine of the relay benchmark (net_relay_bench.sh), in a network namespace of its
// own: "host ADDR" hosts, "a ADDR" and "b ADDR" join the host at ADDR. Machine a sends
// stamped unguaranteed messages every 20 ms, in turn to the host's player (the first leg)
// and to b's (relayed through the host, since a and b cannot reach each other); the host
// sends its own to every player (the second leg, host to b). Every machine prints
// "recv KIND MICROSECONDS" for each message it receives, KIND 1 a to host, 2 a to b, 3 host
// to b, the time being one way: the namespaces share one monotonic clock. The host prints
// "relayed N" once a second, the messages it has passed on. Each ends when its stdin
// closes.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/net_session.h"

namespace {

using namespace netbench;

const GUID kApp = {0x7E1A7B3C, 0x4D21, 0x4E0F, {0x9A, 0x11, 0x5C, 0x22, 0x6B, 0x33, 0x7D, 0x44}};

uint64_t nowNs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      Clock::now().time_since_epoch())
                      .count());
}

bool stdinOpen() {
  pollfd p{0, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return true;
  char b[64];
  return ::read(0, b, sizeof b) > 0;
}

DPID playerNamed(IDirectPlay2A* play, const char* name) {
  struct Find {
    const char* name;
    DPID id;
  } f{name, 0};
  play->EnumPlayers(
      nullptr,
      [](DPID id, DWORD, const DPNAME* n, DWORD, void* c) -> BOOL {
        auto* f = static_cast<Find*>(c);
        if (n && n->lpszShortNameA && std::strcmp(n->lpszShortNameA, f->name) == 0) f->id = id;
        return TRUE;
      },
      &f, 0);
  return f.id;
}

void send(Machine& m, DPID to, uint8_t kind) {
  uint8_t msg[24] = {0x5B, kind};
  const uint64_t t = nowNs();
  std::memcpy(msg + 8, &t, sizeof t);
  m.play->Send(m.player, to, 0, msg, sizeof msg);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string role = argv[1];
  platform::SetDirectPlayPorts(47624, 4);
  platform::SetDirectPlayBroadcastAddresses("");
  platform::SetDirectPlayHostAddress(argv[2]);
  Machine m;
  const bool in = role == "host" ? host(&m, kApp, "relaybench") : join(&m, kApp);
  if (!in) {
    std::printf("error %s could not %s\n", role.c_str(), role == "host" ? "host" : "join");
    return 1;
  }
  if (role != "host") {
    DPNAME n{};
    n.dwSize = sizeof n;
    n.lpszShortNameA = const_cast<char*>(role.c_str());
    m.play->DestroyPlayer(m.player);
    m.play->CreatePlayer(&m.player, &n, nullptr, nullptr, 0, 0);
  }
  std::printf("ready %s\n", role.c_str());
  std::fflush(stdout);
  DPID hostPlayer = 0, b = 0;
  auto next = Clock::now(), told = next;
  bool turn = false;
  while (stdinOpen()) {
    m.drain([&](DPID, const uint8_t* p, DWORD size) {
      if (size != 24 || p[0] != 0x5B) return;
      uint64_t t = 0;
      std::memcpy(&t, p + 8, sizeof t);
      std::printf("recv %u %.1f\n", unsigned(p[1]), double(nowNs() - t) / 1000.0);
    });
    if (Clock::now() >= next) {
      next += std::chrono::milliseconds(20);
      if (role == "host") {
        if (playerNamed(m.play, "b")) send(m, DPID_ALLPLAYERS, 3);
      } else if (role == "a") {
        if (!hostPlayer) hostPlayer = playerNamed(m.play, "host");
        if (!b) b = playerNamed(m.play, "b");
        if (hostPlayer && b) {
          turn = !turn;
          send(m, turn ? hostPlayer : b, turn ? 1 : 2);
        }
      }
      if (role == "host" && Clock::now() >= told) {
        told += std::chrono::seconds(1);
        std::printf("relayed %llu\n", (unsigned long long)m.traffic().relayedMessages);
      }
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}
