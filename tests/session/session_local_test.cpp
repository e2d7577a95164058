// The UDP/IP provider's objects in one process on loopback: what the game's session
// service relies on, call by call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "tests/session/session_objects.h"

namespace {

using namespace session_objects;

// `sessions[i]` and `names[i]` describe the same session, because `onSession` appends to both in
// one call; `join` relies on this to go from a name to its instance GUID.
struct Seen {
  std::vector<DPSESSIONDESC2> sessions;
  std::vector<std::string> names;
  int timedOut = 0;
};

// The timeout call is handled before `d` is touched, as it brings no session to read. FALSE there
// ends the enumeration instead of asking for another wait, so `timedOut` ends at 1 after a normal
// run.
BOOL onSession(const DPSESSIONDESC2* d, DWORD*, DWORD flags, void* context) {
  auto* seen = static_cast<Seen*>(context);
  if (flags & DPESC_TIMEDOUT) {
    ++seen->timedOut;
    return FALSE;
  }
  // This copies the structure only, so its name pointer still refers to memory lent for the
  // callback. The text is kept separately in `names`; read it there once the enumeration is over.
  seen->sessions.push_back(*d);
  seen->names.push_back(d->lpszSessionNameA ? d->lpszSessionNameA : "");
  return TRUE;
}

// Runs one blocking enumeration with timeout 0, which leaves the length of the wait to the
// provider. The check is an EXPECT because gtest's ASSERT macros can't be used in a function that
// returns a value.
Seen enumerate(IDirectPlay2A* play, DWORD flags = 0) {
  Seen seen;
  DPSESSIONDESC2 d = describe();
  EXPECT_EQ(play->EnumSessions(&d, 0, onSession, &seen, flags), DP_OK);
  return seen;
}

// Looks a session up by exact name and joins the first match. It asks for full sessions too, so
// that a refusal comes from `Open` and not from the session missing in the list. DPERR_NOSESSIONS
// means that no listed name matched.
HRESULT join(IDirectPlay2A* play, const std::string& name) {
  const Seen seen = enumerate(play, DPENUMSESSIONS_ALL);
  for (size_t i = 0; i < seen.names.size(); ++i)
    if (seen.names[i] == name) {
      DPSESSIONDESC2 d = describe();
      // The instance GUID picks the session to join; the name served only to find it.
      d.guidInstance = seen.sessions[i].guidInstance;
      return play->Open(&d, DPOPEN_JOIN);
    }
  return DPERR_NOSESSIONS;
}

class SessionLocal : public ::testing::Test {
 protected:
  // These settings belong to the process, not to an object, and a test may change them, as the one
  // that clears the host address does. They are set again before each test body makes its first
  // object.
  void SetUp() override {
    platform::SetDirectPlayPorts(43400, 8);
    platform::SetDirectPlayBroadcastAddresses("");
    platform::SetDirectPlayHostAddress("127.0.0.1");
    platform::SetDirectPlayNetworkSimulator(0, 0, 0);
  }
  // Releases what `play()` handed out, whether or not the test closed it. A test must not release
  // such an object itself, or it would be released twice.
  void TearDown() override {
    for (IDirectPlay2A* p : plays_) p->Release();
  }
  IDirectPlay2A* play() {
    plays_.push_back(makePlay());
    EXPECT_NE(plays_.back(), nullptr);
    return plays_.back();
  }
  // A machine in a session with its one player.
  struct Machine {
    // Borrowed: the reference belongs to `plays_`, so a `Machine` may be copied or dropped freely.
    IDirectPlay2A* play;
    DPID player;
  };
  // A new machine hosting `session` (room for maxPlayers; 0: no limit) with a player.
  Machine hosting(const char* session, const char* player, DWORD maxPlayers = 0) {
    IDirectPlay2A* p = play();
    DPSESSIONDESC2 d = describe(session, maxPlayers);
    EXPECT_EQ(p->Open(&d, DPOPEN_CREATE), DP_OK) << "hosting " << player;
    // The player comes after `Open`, since a player can only be created in an open session. A
    // failed `Open` does not stop this helper, so callers check `HasFailure()` before they use the
    // result.
    return {p, create(p, player)};
  }
  // A new machine that found `session` and joined it with a player.
  Machine joining(const char* session, const char* player) {
    IDirectPlay2A* p = play();
    EXPECT_EQ(join(p, session), DP_OK) << "joining " << player;
    return {p, create(p, player)};
  }
  std::vector<IDirectPlay2A*> plays_;
};

BOOL onProvider(GUID* g, char* name, DWORD, DWORD, void* context) {
  auto* list = static_cast<std::vector<std::pair<GUID, std::string>>*>(context);
  list->push_back({*g, name ? name : ""});
  return TRUE;
}

TEST_F(SessionLocal, ProvidersAndObjects) {
  std::vector<std::pair<GUID, std::string>> providers;
  ASSERT_EQ(DirectPlayEnumerateA(onProvider, &providers), DP_OK);
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0].first, DPSPGUID_TCPIP);
  EXPECT_FALSE(providers[0].second.empty());
  EXPECT_EQ(DirectPlayEnumerateA(nullptr, nullptr), DPERR_INVALIDPARAMS);

  // Starts as a non-null dummy, so the null check below proves that the failing call cleared it.
  // `out` is prepared in the same way.
  IDirectPlay* created = reinterpret_cast<IDirectPlay*>(1);
  // The application's GUID names neither a provider nor an interface, so it serves as the unknown
  // id both here and in the `QueryInterface` call below.
  GUID other = kApp;
  EXPECT_EQ(DirectPlayCreate(&other, &created, nullptr), DPERR_UNAVAILABLE);
  EXPECT_EQ(created, nullptr);
  GUID tcp = DPSPGUID_TCPIP;
  ASSERT_EQ(DirectPlayCreate(&tcp, &created, nullptr), DP_OK);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(created->QueryInterface(kApp, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IDirectPlay2A* play = nullptr;
  ASSERT_EQ(created->QueryInterface(IID_IDirectPlay2A, reinterpret_cast<void**>(&play)), S_OK);
  // Both interfaces share one reference count: creation gave one reference and `QueryInterface` a
  // second, so the two releases return 1 and then 0.
  EXPECT_EQ(created->Release(), 1u);
  EXPECT_EQ(play->Release(), 0u);
}

TEST_F(SessionLocal, SessionsOnThisMachineAreFoundWithNoOtherTarget) {
  // No broadcast address and no host address, as on a machine with no network up: the
  // session ports on loopback are still asked.
  platform::SetDirectPlayHostAddress("");
  IDirectPlay2A* host = play();
  DPSESSIONDESC2 d = describe("offline");
  ASSERT_EQ(host->Open(&d, DPOPEN_CREATE), DP_OK);
  // Neither side creates a player: an open session can be found and joined without one.
  EXPECT_EQ(join(play(), "offline"), DP_OK);
}

TEST_F(SessionLocal, DescriptionsOfAnotherSizeAreRefused) {
  IDirectPlay2A* p = play();
  DPSESSIONDESC2 d = describe("x");
  for (DWORD size : {DWORD(0), DWORD(80), DWORD(sizeof d - 1), DWORD(sizeof d + 1)}) {
    d.dwSize = size;
    EXPECT_EQ(p->Open(&d, DPOPEN_CREATE), DPERR_INVALIDPARAMS) << size;
    Seen seen;
    EXPECT_EQ(p->EnumSessions(&d, 0, onSession, &seen, 0), DPERR_INVALIDPARAMS) << size;
  }
  // The loop left `dwSize` one too large. Without the right size here, the calls below would be
  // refused for the size and the flags would go untested.
  d.dwSize = sizeof d;
  EXPECT_EQ(p->Open(&d, 0), DPERR_INVALIDFLAGS);
  EXPECT_EQ(p->Open(&d, DPOPEN_CREATE | DPOPEN_JOIN), DPERR_INVALIDFLAGS);
}

TEST_F(SessionLocal, HostAloneDescriptionPlayersAndData) {
  IDirectPlay2A* p = play();
  DPSESSIONDESC2 d = describe("ホスト");
  ASSERT_EQ(p->Open(&d, DPOPEN_CREATE), DP_OK);
  EXPECT_EQ(p->Open(&d, DPOPEN_CREATE), DPERR_ALREADYINITIALIZED);

  DWORD size = 0;
  // A null buffer with size 0 asks for the size needed: the structure, the name and its
  // terminator. The three characters take 9 bytes in UTF-8, so that is `sizeof(DPSESSIONDESC2)` +
  // 10.
  ASSERT_EQ(p->GetSessionDesc(nullptr, &size), DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(size, sizeof(DPSESSIONDESC2) + std::strlen("ホスト") + 1);
  std::vector<uint8_t> buffer(size);
  DWORD small = size - 1;
  EXPECT_EQ(p->GetSessionDesc(buffer.data(), &small), DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(small, size);
  ASSERT_EQ(p->GetSessionDesc(buffer.data(), &size), DP_OK);
  DPSESSIONDESC2 got;
  // The name pointer in `got` still points into `buffer`, so `buffer` must outlive it and must not
  // be resized.
  std::memcpy(&got, buffer.data(), sizeof got);
  EXPECT_EQ(got.dwSize, sizeof got);
  EXPECT_EQ(got.guidApplication, kApp);
  EXPECT_EQ(got.dwFlags, DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE);
  EXPECT_EQ(got.dwCurrentPlayers, 0u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(got.lpszSessionNameA), buffer.data() + sizeof got);
  EXPECT_STREQ(got.lpszSessionNameA, "ホスト");

  const DPID me = create(p, "me");
  EXPECT_NE(me, 0u);
  // The size is capacity on the way in and length on the way out, so it is set again before each
  // call. `rsize` and `bsize` below are treated likewise.
  size = DWORD(buffer.size());
  ASSERT_EQ(p->GetSessionDesc(buffer.data(), &size), DP_OK);
  std::memcpy(&got, buffer.data(), sizeof got);
  EXPECT_EQ(got.dwCurrentPlayers, 1u) << "the local player counts once created";

  // Local data: none reads with size 0; then exactly what was stored.
  uint8_t record[40];
  DWORD rsize = sizeof record;
  ASSERT_EQ(p->GetPlayerData(me, record, &rsize, DPGET_LOCAL), DP_OK);
  EXPECT_EQ(rsize, 0u);
  const uint8_t stored[24] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                              13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  ASSERT_EQ(p->SetPlayerData(me, const_cast<uint8_t*>(stored), sizeof stored, DPSET_LOCAL), DP_OK);
  rsize = 10;
  EXPECT_EQ(p->GetPlayerData(me, record, &rsize, DPGET_LOCAL), DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(rsize, sizeof stored);
  rsize = sizeof record;
  ASSERT_EQ(p->GetPlayerData(me, record, &rsize, DPGET_LOCAL), DP_OK);
  EXPECT_EQ(rsize, sizeof stored);
  EXPECT_EQ(std::memcmp(record, stored, sizeof stored), 0);
  EXPECT_EQ(p->GetPlayerData(me + 100, record, &rsize, DPGET_LOCAL), DPERR_INVALIDPLAYER);
  EXPECT_EQ(p->SetPlayerData(me, const_cast<uint8_t*>(stored), 4, DPSET_REMOTE), DPERR_UNSUPPORTED);

  // Nothing waits; a send to every other player with nobody else goes nowhere.
  DPID from = 0, to = 0;
  DWORD msize = 0;
  // With a message waiting, a null buffer of size 0 would give DPERR_BUFFERTOOSMALL.
  // DPERR_NOMESSAGES therefore shows an empty queue: no notice of the machine's own player, and
  // after the send below, no echo of its own message.
  EXPECT_EQ(p->Receive(&from, &to, DPRECEIVE_ALL, nullptr, &msize), DPERR_NOMESSAGES);
  uint8_t msg[2] = {0x55, 0x01};
  EXPECT_EQ(p->Send(me, DPID_ALLPLAYERS, 0, msg, sizeof msg), DP_OK);
  EXPECT_EQ(p->Receive(&from, &to, DPRECEIVE_ALL, nullptr, &msize), DPERR_NOMESSAGES);
  EXPECT_EQ(p->Send(me + 100, DPID_ALLPLAYERS, 0, msg, sizeof msg), DPERR_INVALIDPLAYER);
  EXPECT_EQ(p->Send(me, DPID_ALLPLAYERS, 0, msg, 0), DPERR_INVALIDPARAMS);
}

TEST_F(SessionLocal, EnumerationWithoutSessionsTakesAboutASecondAndEndsTimedOut) {
  IDirectPlay2A* p = play();
  const auto start = std::chrono::steady_clock::now();
  const Seen seen = enumerate(p);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(seen.sessions.empty());
  EXPECT_EQ(seen.timedOut, 1);
  // The lower limit shows that answers were waited for even though none came; the upper one leaves
  // room for a slow machine.
  EXPECT_GE(s, 0.9);
  EXPECT_LE(s, 2.0);
}

TEST_F(SessionLocal, TwoMachinesNoticesMessagesAndLocalData) {
  const auto [host, h] = hosting("pair", "host");
  // The helpers only record failures. This stops the test before it uses a session or player id
  // from a set-up that went wrong.
  ASSERT_FALSE(HasFailure());
  IDirectPlay2A* guest = play();

  // The joiner lists the players of a session it has not joined.
  const Seen seen = enumerate(guest);
  ASSERT_EQ(seen.sessions.size(), 1u);
  EXPECT_EQ(seen.names[0], "pair");
  EXPECT_EQ(seen.sessions[0].dwCurrentPlayers, 1u);
  GUID instance = seen.sessions[0].guidInstance;
  std::vector<std::string> listed;
  // Without captures the lambda converts to the plain function pointer the callback needs, so the
  // list travels through the context argument.
  auto collect = [](DPID, DWORD, const DPNAME* n, DWORD, void* c) -> BOOL {
    static_cast<std::vector<std::string>*>(c)->push_back(n->lpszShortNameA);
    return TRUE;
  };
  ASSERT_EQ(guest->EnumPlayers(&instance, collect, &listed, DPENUMPLAYERS_SESSION), DP_OK);
  EXPECT_EQ(listed, std::vector<std::string>{"host"});

  DPSESSIONDESC2 j = describe();
  j.guidInstance = instance;
  ASSERT_EQ(guest->Open(&j, DPOPEN_JOIN), DP_OK);
  const DPID g = create(guest, "guest");

  // The notice of the guest's player is taken first; otherwise it would stand ahead of the message
  // that the small buffer is meant to meet.
  Message created = receive(host);
  ASSERT_EQ(created.hr, DP_OK);
  EXPECT_EQ(created.from, DPID_SYSMSG);
  ASSERT_EQ(created.type(), DPSYS_CREATEPLAYERORGROUP);
  DPMSG_CREATEPLAYERORGROUP c;
  std::memcpy(&c, created.bytes.data(), sizeof c);
  EXPECT_EQ(c.dpId, g);
  EXPECT_EQ(c.dwCurrentPlayers, 2u);

  // Too small a buffer reports the size and keeps the message.
  uint8_t big[151];
  // Neighbouring bytes differ (0, 3, 6, wrapping at 256), so a shifted or misplaced piece would
  // show in the comparison.
  for (size_t i = 0; i < sizeof big; ++i) big[i] = uint8_t(i * 3);
  big[0] = 0x11;
  ASSERT_EQ(guest->Send(g, h, DPSEND_GUARANTEED, big, sizeof big), DP_OK);
  DPID from = 0, to = 0;
  DWORD size = 0;
  // Polls for up to 500 × 5 ms = 2.5 s. `size` is reset on each pass because `Receive` overwrites
  // it; the refusal must raise it from 4 to 151.
  for (int i = 0; i < 500; ++i) {
    size = 4;
    uint8_t tiny[4];
    if (host->Receive(&from, &to, DPRECEIVE_ALL, tiny, &size) == DPERR_BUFFERTOOSMALL) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(size, sizeof big);
  Message m = receive(host);
  ASSERT_EQ(m.hr, DP_OK);
  EXPECT_EQ(m.from, g);
  EXPECT_EQ(m.to, h);
  EXPECT_EQ(m.bytes, std::vector<uint8_t>(big, big + sizeof big));

  // Each machine's data for the guest; the host's copy comes back when the guest goes.
  const uint8_t hostCopy[3] = {0xA, 0xB, 0xC};
  // The two machines store different lengths for the same player, so reading 3 bytes back on the
  // host shows that the guest's 2 bytes did not replace them.
  ASSERT_EQ(host->SetPlayerData(g, const_cast<uint8_t*>(hostCopy), 3, DPSET_LOCAL), DP_OK);
  const uint8_t guestCopy[2] = {0x1, 0x2};
  ASSERT_EQ(guest->SetPlayerData(g, const_cast<uint8_t*>(guestCopy), 2, DPSET_LOCAL), DP_OK);
  uint8_t back[8];
  DWORD bsize = sizeof back;
  ASSERT_EQ(host->GetPlayerData(g, back, &bsize, DPGET_LOCAL), DP_OK);
  EXPECT_EQ(bsize, 3u);
  ASSERT_EQ(guest->Close(), DP_OK);
  Message gone = receive(host);
  ASSERT_EQ(gone.hr, DP_OK);
  ASSERT_EQ(gone.type(), DPSYS_DESTROYPLAYERORGROUP);
  DPMSG_DESTROYPLAYERORGROUP x;
  std::memcpy(&x, gone.bytes.data(), sizeof x);
  EXPECT_EQ(x.dpId, g);
  ASSERT_EQ(x.dwLocalDataSize, 3u);
  // The data follows the record in the buffer Receive filled.
  const size_t offset = sizeof(DPMSG_DESTROYPLAYERORGROUP);
  EXPECT_EQ(std::memcmp(gone.bytes.data() + offset, hostCopy, 3), 0);

  // Once the notice is taken the player is gone here too.
  bsize = sizeof back;
  EXPECT_EQ(host->GetPlayerData(g, back, &bsize, DPGET_LOCAL), DPERR_INVALIDPLAYER);
  int count = 0;
  auto counter = [](DPID, DWORD, const DPNAME*, DWORD, void* c) -> BOOL {
    ++*static_cast<int*>(c);
    return TRUE;
  };
  ASSERT_EQ(host->EnumPlayers(nullptr, counter, &count, 0), DP_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(receive(host, 300).hr, DPERR_NOMESSAGES) << "no host notice for the host";
}

// A link that carries the game's messages needs no keep-alive: the host streams to the
// guest for 4 s and sends none, while the guest, which sends nothing, keeps its direction
// alive (its keep-alives are its reports of what it received). Besides its messages the
// host sends only the copies its link is judged to need (three sends a message for its
// first 16 bundles, two until 48) and the acknowledgements of the link's last set-up commands.
TEST_F(SessionLocal, KeepAlivesGoOnlyWhereALinkHasNothingElseToCarry) {
  const auto [host, h] = hosting("busy", "host");
  const auto [guest, g] = joining("busy", "guest");
  ASSERT_FALSE(HasFailure());
  // Takes the join notice off the queue, so that the last check of this test can expect it to be
  // empty.
  ASSERT_EQ(receive(host).type(), DPSYS_CREATEPLAYERORGROUP);

  // The counters are compared as differences, which leaves out what was sent before the first
  // reading.
  platform::DirectPlayTraffic hostBefore{}, guestBefore{}, hostAfter{}, guestAfter{};
  ASSERT_EQ(platform::GetDirectPlayTraffic(host, &hostBefore), DP_OK);
  ASSERT_EQ(platform::GetDirectPlayTraffic(guest, &guestBefore), DP_OK);
  const auto start = std::chrono::steady_clock::now();
  uint64_t sent = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4000)) {
    uint8_t m[8] = {0x21, 0, 0, 0, uint8_t(sent)};
    ASSERT_EQ(host->Send(h, g, 0, m, sizeof m), DP_OK);
    ++sent;
    Message got;
    // Skips notices and stops at the host's message or at an error. Waiting for each message
    // before sending the next keeps one in flight and caps the run at about 4000 / 50 = 80
    // messages.
    do got = receive(guest, 2000);
    while (got.hr == DP_OK && got.from != h);
    ASSERT_EQ(got.hr, DP_OK) << "message " << sent << " did not arrive";
    // The pace of a busy game link: a message every 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(platform::GetDirectPlayTraffic(host, &hostAfter), DP_OK);
  ASSERT_EQ(platform::GetDirectPlayTraffic(guest, &guestAfter), DP_OK);
  const uint64_t hostKeepAlives = hostAfter.keepAlivesSent - hostBefore.keepAlivesSent;
  const uint64_t guestKeepAlives = guestAfter.keepAlivesSent - guestBefore.keepAlivesSent;
  const uint64_t hostDatagrams = hostAfter.sentDatagrams - hostBefore.sentDatagrams;
  const uint64_t guestDatagrams = guestAfter.sentDatagrams - guestBefore.sentDatagrams;
  const uint64_t copies = hostAfter.copiesSent - hostBefore.copiesSent;
  std::printf("%llu messages: host sent %llu datagrams, %llu copies, %llu keep-alives; guest "
              "%llu datagrams, %llu keep-alives\n",
              (unsigned long long)sent, (unsigned long long)hostDatagrams,
              (unsigned long long)copies, (unsigned long long)hostKeepAlives,
              (unsigned long long)guestDatagrams, (unsigned long long)guestKeepAlives);
  EXPECT_EQ(hostKeepAlives, 0u) << "keep-alives on a busy link";
  EXPECT_GE(guestKeepAlives, 2u) << "the silent direction is kept alive";
  EXPECT_LE(guestKeepAlives, 4u);
  EXPECT_LE(guestDatagrams, guestKeepAlives + 10) << "beside its first reports";
  // Three sends mean two copies, two sends mean one: 12 + 18 = 30. With one send to a bundle, the
  // first 16 bundles cover 6 messages (16 / 3, rounded up) and the next 32 cover 16, so the limit
  // leaves two messages to spare.
  EXPECT_LE(copies, 2u * 6 + 1u * 18) << "copies after the link was judged";
  // Allows one datagram for each guest keep-alive and three more. With 80 messages, 30 copies and
  // 4 keep-alives the limit is 117.
  EXPECT_LE(hostDatagrams, sent + copies + guestKeepAlives + 3) << "pings beside the messages";
  EXPECT_EQ(receive(host, 0).hr, DPERR_NOMESSAGES) << "the link held";
}

TEST_F(SessionLocal, LocalDataPointsIntoTheCallersBuffer) {
  IDirectPlay2A* host = hosting("buffer", "host").play;
  const auto [guest, g] = joining("buffer", "guest");
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(receive(host).type(), DPSYS_CREATEPLAYERORGROUP);
  std::vector<uint8_t> data(100, 0x5A);
  ASSERT_EQ(host->SetPlayerData(g, data.data(), DWORD(data.size()), DPSET_LOCAL), DP_OK);
  ASSERT_EQ(guest->Close(), DP_OK);
  std::vector<uint8_t> buffer(1024, 0);
  DPID from = 0, to = 0;
  DWORD size = 0;
  HRESULT hr = DPERR_NOMESSAGES;
  for (int i = 0; i < 1000 && hr == DPERR_NOMESSAGES; ++i) {
    size = DWORD(buffer.size());
    // Calls `Receive` directly, as the test compares `lpLocalData` with the address of its own
    // buffer. Peeking leaves the notice queued for the short-buffer call at the end.
    hr = host->Receive(&from, &to, DPRECEIVE_ALL | DPRECEIVE_PEEK, buffer.data(), &size);
    if (hr == DPERR_NOMESSAGES) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(hr, DP_OK);
  DPMSG_DESTROYPLAYERORGROUP x;
  std::memcpy(&x, buffer.data(), sizeof x);
  ASSERT_EQ(x.dwType, DPSYS_DESTROYPLAYERORGROUP);
  EXPECT_EQ(static_cast<uint8_t*>(x.lpLocalData), buffer.data() + sizeof x);
  EXPECT_EQ(x.dwLocalDataSize, 100u);
  EXPECT_EQ(std::memcmp(x.lpLocalData, data.data(), 100), 0);
  // Peeking kept it; a buffer one byte short is refused with the size.
  DWORD short1 = size - 1;
  EXPECT_EQ(host->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &short1), DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(short1, size);
}

TEST_F(SessionLocal, FullSessionsAreListedOnlyWhenAskedForAll) {
  // The results are dropped, but the machines stay in the session, as `plays_` holds their objects
  // until `TearDown`. Host and joiner fill both places.
  hosting("small", "host", 2);
  joining("small", "one");
  ASSERT_FALSE(HasFailure());
  IDirectPlay2A* two = play();
  EXPECT_TRUE(enumerate(two).sessions.empty());
  const Seen all = enumerate(two, DPENUMSESSIONS_ALL);
  ASSERT_EQ(all.sessions.size(), 1u);
  EXPECT_EQ(all.sessions[0].dwCurrentPlayers, 2u);
  EXPECT_EQ(all.sessions[0].dwMaxPlayers, 2u);
  // `join` lists full sessions too, so it finds this one and the refusal comes from `Open`. The
  // test does not fix which error that is.
  EXPECT_NE(join(two, "small"), DP_OK);
}

TEST_F(SessionLocal, NamesAreCutAndCleanedBeforeTheyTravel) {
  std::string longName;
  for (int i = 0; i < 30; ++i) longName += "あ";  // 90 bytes
  // The byte 0xFF never occurs in UTF-8, so it has to be replaced. The escape ends before `n`,
  // which is not a hex digit.
  hosting(longName.c_str(), "bad\xFFname");
  ASSERT_FALSE(HasFailure());
  IDirectPlay2A* guest = play();
  const Seen seen = enumerate(guest);
  ASSERT_EQ(seen.names.size(), 1u);
  // 63 bytes are 21 whole characters of 3 bytes each, so the expected name does not end inside a
  // character.
  EXPECT_EQ(seen.names[0], longName.substr(0, 63));
  GUID instance = seen.sessions[0].guidInstance;
  std::vector<std::string> listed;
  auto collect = [](DPID, DWORD, const DPNAME* n, DWORD, void* c) -> BOOL {
    static_cast<std::vector<std::string>*>(c)->push_back(n->lpszShortNameA);
    return TRUE;
  };
  ASSERT_EQ(guest->EnumPlayers(&instance, collect, &listed, DPENUMPLAYERS_SESSION), DP_OK);
  EXPECT_EQ(listed, std::vector<std::string>{"bad?name"});
}

}  // namespace
