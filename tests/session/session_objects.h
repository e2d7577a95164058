// Session objects of the UDP/IP provider made and driven in one test process: the helpers
// the in-process session tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"

namespace session_objects {

// Fresh for every run, so that a run in another build directory at the same time, on the
// same ports, stays apart.
inline const GUID kApp = [] {
  std::random_device rd;
  GUID g = {rd(), uint16_t(rd()), uint16_t(rd()), {}};
  for (uint8_t& b : g.Data4) b = uint8_t(rd());
  return g;
}();

inline IDirectPlay2A* makePlay() {
  GUID provider = DPSPGUID_TCPIP;
  IDirectPlay* created = nullptr;
  if (DirectPlayCreate(&provider, &created, nullptr) != DP_OK) return nullptr;
  IDirectPlay2A* play = nullptr;
  const HRESULT hr = created->QueryInterface(IID_IDirectPlay2A, reinterpret_cast<void**>(&play));
  created->Release();
  return hr == S_OK ? play : nullptr;
}

// A session object released when it goes out of scope, so that a test stopped by a failed
// assertion leaves no machine behind in this process for the tests after it to find.
struct ReleasePlay {
  void operator()(IDirectPlay2A* play) const {
    if (play) play->Release();
  }
};
using OwnedPlay = std::unique_ptr<IDirectPlay2A, ReleasePlay>;

// A description of this run's application, hosted with migration and keep-alive.
inline DPSESSIONDESC2 describe(const char* name = nullptr, DWORD maxPlayers = 0) {
  DPSESSIONDESC2 d{};
  d.dwSize = sizeof d;
  d.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
  d.guidApplication = kApp;
  d.dwMaxPlayers = maxPlayers;
  d.lpszSessionNameA = const_cast<char*>(name);
  return d;
}

inline DPID create(IDirectPlay2A* play, const char* name) {
  DPNAME n{};
  n.dwSize = sizeof n;
  n.lpszShortNameA = const_cast<char*>(name);
  DPID id = 0;
  EXPECT_EQ(play->CreatePlayer(&id, &n, nullptr, nullptr, 0, 0), DP_OK);
  return id;
}

struct Message {
  HRESULT hr = DPERR_NOMESSAGES;
  DPID from = 0, to = 0;
  std::vector<uint8_t> bytes;
  DWORD type() const {
    DWORD t = 0;
    if (bytes.size() >= 4) std::memcpy(&t, bytes.data(), 4);
    return t;
  }
};

// The next message, growing the buffer as the game's receive pass does; waits up to waitMs.
inline Message receive(IDirectPlay2A* play, int waitMs = 5000) {
  Message m;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::vector<uint8_t> buffer;
  for (;;) {
    DWORD size = DWORD(buffer.size());
    m.hr = play->Receive(&m.from, &m.to, DPRECEIVE_ALL, buffer.empty() ? nullptr : buffer.data(),
                         &size);
    if (m.hr == DPERR_BUFFERTOOSMALL) {
      buffer.resize(size);
      continue;
    }
    if (m.hr == DP_OK) {
      buffer.resize(size);
      m.bytes = buffer;
      return m;
    }
    if (std::chrono::steady_clock::now() > until) return m;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace session_objects
