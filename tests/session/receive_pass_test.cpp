// The game's receive pass over real session objects on loopback: a newcomer gets the
// host's block field, a joiner takes it, and a pass ends while another machine floods.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/blockgrid.h"
#include "core/world.h"
#include "game/receive.h"
#include "net/messages.h"
#include "net/session.h"
#include "tests/session/session_objects.h"

namespace {

using namespace session_objects;
using Clock = std::chrono::steady_clock;

struct Seen {
  GUID instance{};
  int sessions = 0;
};

BOOL onSession(const DPSESSIONDESC2* d, DWORD*, DWORD flags, void* context) {
  if (flags & DPESC_TIMEDOUT) return FALSE;
  auto* seen = static_cast<Seen*>(context);
  seen->instance = d->guidInstance;
  ++seen->sessions;
  return TRUE;
}

class ReceivePass : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDirectPlayPorts(43600, 8);
    platform::SetDirectPlayBroadcastAddresses("");
    platform::SetDirectPlayHostAddress("127.0.0.1");
    platform::SetDirectPlayNetworkSimulator(0, 0, 0);
    host = makePlay();
    guest = makePlay();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(guest, nullptr);
    DPSESSIONDESC2 d = describe("receive");
    ASSERT_EQ(host->Open(&d, DPOPEN_CREATE), DP_OK);
    hostId = create(host, "host");
    Seen seen;
    DPSESSIONDESC2 e = describe();
    ASSERT_EQ(guest->EnumSessions(&e, 0, onSession, &seen, 0), DP_OK);
    ASSERT_EQ(seen.sessions, 1);
    DPSESSIONDESC2 j = describe();
    j.guidInstance = seen.instance;
    ASSERT_EQ(guest->Open(&j, DPOPEN_JOIN), DP_OK);
    guestId = create(guest, "guest");
    initMessageTypes();
    SessionLost = 0;
  }
  void TearDown() override {
    PlayObject = nullptr;
    freeReceiveBuffer();
    if (guest) guest->Release();
    if (host) host->Release();
    IsHost = 0;
    LocalPlayerId = 0;
  }
  // Makes this process's game the machine of `play`.
  void become(IDirectPlay2A* play, DPID id, int hosting) {
    PlayObject = play;
    LocalPlayerId = id;
    IsHost = hosting;
  }
  // Passes until `done` holds or `ms` have gone by.
  template <class Done>
  bool pollUntil(Done done, int ms = 5000) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      netPoll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  IDirectPlay2A* host = nullptr;
  IDirectPlay2A* guest = nullptr;
  DPID hostId = 0, guestId = 0;
};

TEST_F(ReceivePass, NewcomerGetsTheHostsBlockFieldAndTakesIt) {
  // The host's pass answers the guest's arrival with its field.
  std::memset(BlockGrid, 0, sizeof BlockGrid);
  addBlock(0, 0);
  addBlock(39, 29);
  addBlock(17, 11);
  uint8_t hostGrid[kGridBytes];
  std::memcpy(hostGrid, BlockGrid, sizeof hostGrid);
  become(host, hostId, 1);
  netPoll();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  netPoll();

  // The guest's pass takes it.
  std::memset(BlockGrid, 0, sizeof BlockGrid);
  MapReady = 0;
  become(guest, guestId, 0);
  ASSERT_TRUE(pollUntil([] { return MapReady == 1; })) << "no block field arrived";
  EXPECT_EQ(std::memcmp(BlockGrid, hostGrid, sizeof hostGrid), 0);
  EXPECT_EQ(ReceiveBufferCapacity, 151u);
}

// One machine sends as fast as it can; the other's passes must still end, each after
// what had arrived, so that its frames go on.
TEST_F(ReceivePass, PassesEndWhileAnotherMachineFloods) {
  become(guest, guestId, 0);
  netPoll();  // the players' arrivals
  std::atomic<bool> stop{false};
  std::atomic<long> flooded{0};
  std::thread flood([&] {
    uint8_t message[4] = {MSG_ADDBLOCK, 5, 5, 0};
    while (!stop) {
      host->Send(hostId, guestId, 0, message, 3);
      ++flooded;
    }
  });
  // Wait until the flood is under way.
  const auto begun = Clock::now();
  while (flooded < 1000 && Clock::now() - begun < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::atomic<int> passes{0};
  std::thread frames([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      netPoll();
      ++passes;
    }
  });
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (passes < 200 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int done = passes;
  stop = true;
  flood.join();
  frames.join();
  EXPECT_EQ(done, 200) << "a pass did not end under the flood (" << flooded << " sent)";
  EXPECT_EQ(isSolid(5, 5), 1) << "the flood was received";
}

// What arrives during a pass waits for the next one.
TEST_F(ReceivePass, APassTakesOnlyWhatWasWaitingWhenItBegan) {
  while (receive(host, 300).hr == DP_OK) {
  }  // the guest's arrival
  uint8_t message[2] = {0x77, 0};
  auto sendSome = [&](int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(guest->Send(guestId, hostId, DPSEND_GUARANTEED, message, 2), DP_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  auto take = [&] {
    uint8_t buffer[16];
    DPID from = 0, to = 0;
    DWORD size = sizeof buffer;
    return host->Receive(&from, &to, DPRECEIVE_ALL, buffer, &size);
  };
  sendSome(20);
  ASSERT_EQ(take(), DP_OK);  // the pass begins with 20 waiting
  sendSome(20);
  int first = 1;
  while (take() == DP_OK) ++first;
  EXPECT_EQ(first, 20);
  int second = 0;
  while (take() == DP_OK) ++second;
  EXPECT_EQ(second, 20);
  EXPECT_EQ(take(), DPERR_NOMESSAGES);
}

}  // namespace
