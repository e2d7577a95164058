// What the network benchmarks share: session objects of the UDP/IP provider in this
// process, joined on loopback, and a receive loop like the game's.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"

namespace netbench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// join() finds sessions by this id, so a fresh one for each run keeps it from entering another
// program's session.
inline GUID randomApp() {
  std::random_device rd;
  GUID g = {rd(), uint16_t(rd()), uint16_t(rd()), {}};
  for (uint8_t& b : g.Data4) b = uint8_t(rd());
  return g;
}

// Loopback only: the host address is 127.0.0.1 and nothing is broadcast.
inline void useLoopback(WORD firstPort, WORD ports) {
  platform::SetDirectPlayPorts(firstPort, ports);
  platform::SetDirectPlayBroadcastAddresses("");
  platform::SetDirectPlayHostAddress("127.0.0.1");
  platform::SetDirectPlayNetworkSimulator(0, 0, 0);
}

// Owns one reference to play and releases it when destroyed. Do not copy a Machine: both copies
// would release the same object.
struct Machine {
  IDirectPlay2A* play = nullptr;
  DPID player = 0;
  // Starts empty, grows when a message does not fit and is kept between calls.
  std::vector<uint8_t> buffer;
  ~Machine() {
    if (play) play->Release();
  }
  // Takes every waiting message; game messages go to `onMessage`.
  void drain(const std::function<void(DPID from, const uint8_t*, DWORD)>& onMessage) {
    // The first call offers no buffer, so a waiting 24-byte message answers DPERR_BUFFERTOOSMALL
    // and sets size to 24. It stays queued, and the next pass fetches it. Any other result but
    // DP_OK, an empty queue included, ends the loop.
    for (;;) {
      DPID from = 0, to = 0;
      DWORD size = DWORD(buffer.size());
      const HRESULT hr =
          play->Receive(&from, &to, DPRECEIVE_ALL, buffer.empty() ? nullptr : buffer.data(), &size);
      if (hr == DPERR_BUFFERTOOSMALL) {
        buffer.resize(size);
        continue;
      }
      if (hr != DP_OK) return;
      // The pointer is good only during the callback, since the next Receive reuses the buffer.
      // size is this message's length, which can be less than the buffer's. A null callback
      // discards the message.
      if (from != DPID_SYSMSG && onMessage) onMessage(from, buffer.data(), size);
    }
  }
  platform::DirectPlayTraffic traffic() const {
    platform::DirectPlayTraffic t{};
    platform::GetDirectPlayTraffic(play, &t);
    return t;
  }
};

inline bool makeMachine(Machine* m) {
  GUID provider = DPSPGUID_TCPIP;
  IDirectPlay* created = nullptr;
  if (DirectPlayCreate(&provider, &created, nullptr) != DP_OK) return false;
  // play holds its own reference, so created can be released whether or not this succeeds.
  const HRESULT hr = created->QueryInterface(IID_IDirectPlay2A, reinterpret_cast<void**>(&m->play));
  created->Release();
  return hr == S_OK;
}

inline bool addPlayer(Machine* m, const char* name) {
  DPNAME n{};
  n.dwSize = sizeof n;
  n.lpszShortNameA = const_cast<char*>(name);
  return m->play->CreatePlayer(&m->player, &n, nullptr, nullptr, 0, 0) == DP_OK;
}

// The order is fixed: the object, then the open session, then the player, whose id later sends
// need. A failure part way leaves the cleanup to the Machine's destructor.
inline bool host(Machine* m, const GUID& app, const char* session) {
  if (!makeMachine(m)) return false;
  DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
  d.guidApplication = app;
  d.lpszSessionNameA = const_cast<char*>(session);
  return m->play->Open(&d, DPOPEN_CREATE) == DP_OK && addPlayer(m, "host");
}

// Searches up to five times, about 1.5 s at the default 300 ms, and stops after the first search
// that finds a session. If one search finds several, the last one reported is joined.
inline bool join(Machine* m, const GUID& app, DWORD enumMs = 300) {
  if (!makeMachine(m)) return false;
  struct Found {
    GUID instance{};
    bool seen = false;
  } found;
  DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.guidApplication = app;
  auto onSession = [](const DPSESSIONDESC2* s, DWORD*, DWORD flags, void* c) -> BOOL {
    // The time-out call carries no session, so it must be answered before s is read. FALSE ends
    // the search instead of waiting again.
    if (flags & DPESC_TIMEDOUT) return FALSE;
    static_cast<Found*>(c)->instance = s->guidInstance;
    static_cast<Found*>(c)->seen = true;
    return TRUE;
  };
  for (int tries = 0; tries < 5 && !found.seen; ++tries)
    m->play->EnumSessions(&d, enumMs, onSession, &found, 0);
  if (!found.seen) return false;
  d.guidInstance = found.instance;
  return m->play->Open(&d, DPOPEN_JOIN) == DP_OK && addPlayer(m, "joiner");
}

inline void report(const char* what, double result, const char* unit, const char* goal, bool met) {
  std::printf("%-58s %10.3f %-6s goal %-10s %s\n", what, result, unit, goal,
              met ? "MET" : "MISSED");
  std::fflush(stdout);
}

}  // namespace netbench
