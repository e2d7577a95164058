// The session service: its answers without a play object, the structures it builds, the
// session description buffer and the ordered release.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "net/session.h"
#include "tests/fakes/fake_dplay.h"

namespace {

// Tests the session functions through the two globals they share, PlayObject and
// SessionDescBuffer. A test either leaves PlayObject null, points it straight at a FakeSession, or
// lets netCreate fill it in through ScopedFakeDirectPlay. It then compares results, reference
// counts and what the fake recorded. The fixture resets both globals after each test, so no test
// sees another's state.
BOOL countPlayers(DPID, DWORD, const DPNAME*, DWORD, void* ctx) {
  ++*static_cast<int*>(ctx);
  return TRUE;
}
BOOL noSessions(const DPSESSIONDESC2*, DWORD*, DWORD, void*) { return FALSE; }

class SessionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Cleared, not released: a fake session is a local of the test body and is already destroyed
    // when TearDown runs.
    PlayObject = nullptr;
    std::free(SessionDescBuffer);
    SessionDescBuffer = nullptr;
  }
};

TEST_F(SessionTest, EveryOperationFailsWithoutAPlayObject) {
  // Distinct starting values, so that a write through any out parameter before the failure shows
  // up in the checks after the loop.
  DPID id = 77, from = 5, to = 6;
  char buf[16] = "unchanged";
  DWORD size = sizeof buf;
  GUID g{};
  int ctx = 0;
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> ops = {
      {"netClose", [] { return netClose(); }},
      {"netCreatePlayer", [&] { return netCreatePlayer(&id, "name", nullptr, nullptr, 0); }},
      {"netDestroyPlayer", [] { return netDestroyPlayer(1); }},
      {"netEnumPlayers", [&] { return netEnumPlayers(nullptr, countPlayers, &ctx, 0); }},
      {"netEnumSessions", [&] { return netEnumSessions(0, noSessions, &ctx, 0); }},
      {"netGetPlayerData", [&] { return netGetPlayerData(1, buf, &size, DPGET_LOCAL); }},
      {"netSetPlayerData", [&] { return netSetPlayerData(1, buf, sizeof buf, DPSET_LOCAL); }},
      {"netGetSessionDesc", [] { return netGetSessionDesc(); }},
      {"netHostSession", [] { return netHostSession("s"); }},
      {"netJoinSession", [&] { return netJoinSession(&g); }},
      {"netReceive", [&] { return netReceive(&from, &to, DPRECEIVE_ALL, buf, &size); }},
      {"netSend", [&] { return netSend(1, 0, 0, buf, 4); }},
      {"netRelease", [] { return netRelease(); }},
  };
  for (const auto& [name, op] : ops) EXPECT_EQ(op(), E_FAIL) << name;
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(from, 5u);
  EXPECT_EQ(to, 6u);
  EXPECT_EQ(size, sizeof buf);
  EXPECT_STREQ(buf, "unchanged");
  EXPECT_EQ(ctx, 0);
}

TEST_F(SessionTest, GetSessionDescDropsTheOldDescriptionEvenWithoutAPlayObject) {
  // Allocated with calloc because the buffer is given up with free. The null check below shows
  // that the old description goes before the missing play object ends the call.
  SessionDescBuffer = static_cast<DPSESSIONDESC2*>(std::calloc(1, sizeof(DPSESSIONDESC2)));
  EXPECT_EQ(netGetSessionDesc(), E_FAIL);
  EXPECT_EQ(SessionDescBuffer, nullptr);
}

TEST_F(SessionTest, ReleaseWithoutAPlayObjectKeepsTheDescription) {
  SessionDescBuffer = static_cast<DPSESSIONDESC2*>(std::calloc(1, sizeof(DPSESSIONDESC2)));
  // The pointer is compared, not just tested for null, so freeing and reallocating would not pass
  // unnoticed. TearDown frees the buffer.
  DPSESSIONDESC2* kept = SessionDescBuffer;
  EXPECT_EQ(netRelease(), E_FAIL);
  EXPECT_EQ(SessionDescBuffer, kept);
}

TEST_F(SessionTest, CreateQueriesTheInterfaceAndReleasesTheCreatedObject) {
  fake::FakeSession session;
  // Starts the count at zero so that it shows only what netCreate and netRelease do: 0 to 1 by the
  // query, back to 0 by the release.
  session.refs = 0;
  fake::ScopedFakeDirectPlay dp(&session);
  GUID provider = DPSPGUID_TCPIP;
  EXPECT_EQ(netCreate(&provider), DP_OK);
  EXPECT_EQ(PlayObject, &session);
  EXPECT_EQ(dp.lastProvider, DPSPGUID_TCPIP);
  EXPECT_EQ(dp.created.refs, 0) << "the created object is released";
  EXPECT_EQ(session.refs, 1) << "the interface holds its own reference";
  EXPECT_EQ(netRelease(), 0);
  EXPECT_EQ(PlayObject, nullptr);
  EXPECT_EQ(session.refs, 0);
}

TEST_F(SessionTest, FailedQueryLeavesNoPlayObjectAndStillReleases) {
  fake::FakeSession session;
  // Creation succeeds and only the interface query fails, so there is a created object to let go
  // of on the error path.
  session.queryResult = E_NOINTERFACE;
  fake::ScopedFakeDirectPlay dp(&session);
  GUID provider = DPSPGUID_TCPIP;
  EXPECT_EQ(netCreate(&provider), E_NOINTERFACE);
  EXPECT_EQ(PlayObject, nullptr);
  EXPECT_EQ(dp.created.refs, 0);
}

TEST_F(SessionTest, FailedCreateReturnsItsResult) {
  fake::FakeSession session;
  fake::ScopedFakeDirectPlay dp(&session, DPERR_UNAVAILABLE);
  GUID provider = DPSPGUID_TCPIP;
  EXPECT_EQ(netCreate(&provider), DPERR_UNAVAILABLE);
  EXPECT_EQ(PlayObject, nullptr);
}

TEST_F(SessionTest, HostAndJoinDescriptions) {
  fake::FakeSession session;
  PlayObject = &session;
  ASSERT_EQ(netHostSession("Friday night"), DP_OK);
  GUID instance = {0xA, 0xB, 0xC, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(netJoinSession(&instance), DP_OK);
  ASSERT_EQ(netJoinSession(nullptr), DP_OK);
  // Fatal on a mismatch, since the checks below index entries 0 to 2.
  ASSERT_EQ(session.opened.size(), 3u);

  const DPSESSIONDESC2& host = session.opened[0];
  EXPECT_EQ(session.openFlags[0], DPOPEN_CREATE);
  EXPECT_EQ(host.dwSize, sizeof(DPSESSIONDESC2));
  EXPECT_EQ(host.dwFlags, 0x44u);
  EXPECT_EQ(host.guidApplication, ApplicationGuid);
  EXPECT_EQ(host.guidInstance, GUID{});
  EXPECT_EQ(host.dwMaxPlayers, 0u);
  EXPECT_STREQ(host.lpszSessionNameA, "Friday night");
  EXPECT_EQ(host.lpszPasswordA, nullptr);

  EXPECT_EQ(session.openFlags[1], DPOPEN_JOIN);
  EXPECT_EQ(session.opened[1].dwFlags, 0u);
  EXPECT_EQ(session.opened[1].guidInstance, instance);
  EXPECT_EQ(session.opened[1].guidApplication, ApplicationGuid);
  // A null instance is accepted and gives an all-zero GUID; the join is still passed on to the
  // session.
  EXPECT_EQ(session.opened[2].guidInstance, GUID{});
}

TEST_F(SessionTest, ApplicationGuidIsTheGamesOwn) {
  // The bytes as they lie in memory. The first three GUID fields are little-endian, so A0 2A 48 F6
  // is the field 0xF6482AA0, while the last eight bytes stand in written order.
  const uint8_t expected[16] = {0xA0, 0x2A, 0x48, 0xF6, 0x78, 0x38, 0xD0, 0x11,
                                0x9C, 0x47, 0x00, 0x40, 0x26, 0x17, 0x1A, 0x4E};
  EXPECT_EQ(std::memcmp(&ApplicationGuid, expected, 16), 0);
}

TEST_F(SessionTest, CreatePlayerNamesThePlayer) {
  fake::FakeSession session;
  PlayObject = &session;
  DPID id = 0;
  ASSERT_EQ(netCreatePlayer(&id, "Ayumi", nullptr, nullptr, 0), DP_OK);
  EXPECT_EQ(session.names[id], "Ayumi");
}

// One answer to the size query and what netGetSessionDesc must make of it.
struct DescCase {
  const char* name;
  HRESULT queryResult;
  DWORD reportedSize;
  HRESULT expected;
  // Independent of the result: a failed read can still leave a buffer behind, as the last case
  // does.
  bool holdsBuffer;
};

// Inherits the fixture's TearDown, which frees the buffer that some cases leave.
class SessionDescTest : public SessionTest, public ::testing::WithParamInterface<DescCase> {};

TEST_P(SessionDescTest, BufferRules) {
  const DescCase& c = GetParam();
  fake::FakeSession session;
  session.descQueryResult = c.queryResult;
  session.descReportedSize = c.reportedSize;
  session.sessionName = "arena";
  session.players = {1, 2, 3};
  PlayObject = &session;
  EXPECT_EQ(netGetSessionDesc(), c.expected);
  EXPECT_EQ(SessionDescBuffer != nullptr, c.holdsBuffer);
  // A held buffer is not enough to read the fields: in the 8-byte case it is non-null, but the
  // read failed and no description was filled in.
  if (c.holdsBuffer && SUCCEEDED(c.expected)) {
    EXPECT_EQ(SessionDescBuffer->dwCurrentPlayers, 3u);
    EXPECT_EQ(SessionDescBuffer->guidInstance, session.instance);
    EXPECT_STREQ(SessionDescBuffer->lpszSessionNameA, "arena");
  }
}

// DPERR_BUFFERTOOSMALL is the normal answer to a size query, and only then does a read follow. A
// plain DP_OK is returned as it is, with no buffer; other errors are passed on. The last case gets
// past the query, but 8 bytes cannot hold the description, so the read itself reports the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionDescTest,
    ::testing::Values(DescCase{"normal", DPERR_BUFFERTOOSMALL, 0, DP_OK, true},
                      DescCase{"size query succeeds", DP_OK, 0, DP_OK, false},
                      DescCase{"size query fails", DPERR_NOCONNECTION, 0, DPERR_NOCONNECTION, false},
                      DescCase{"absurd size", DPERR_BUFFERTOOSMALL, 0xFFFFFFF0u, E_OUTOFMEMORY, false},
                      DescCase{"size too small for the read", DPERR_BUFFERTOOSMALL, 8, DPERR_BUFFERTOOSMALL,
                               true}),
    [](const ::testing::TestParamInfo<DescCase>& info) {
      // Test names may hold only letters, digits and underscores, so "size query fails" becomes
      // "size_query_fails".
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(SessionTest, SecondReadReplacesTheDescription) {
  fake::FakeSession session;
  PlayObject = &session;
  ASSERT_EQ(netGetSessionDesc(), DP_OK);
  // Changed between the reads, so a count of 2 can come only from the second one.
  session.players = {4, 5};
  ASSERT_EQ(netGetSessionDesc(), DP_OK);
  EXPECT_EQ(SessionDescBuffer->dwCurrentPlayers, 2u);
  // With a play object the release also frees the description, unlike the release without one.
  EXPECT_EQ(netRelease(), 0);
  EXPECT_EQ(SessionDescBuffer, nullptr);
}

TEST_F(SessionTest, OperationsPassTheirArgumentsThrough) {
  fake::FakeSession session;
  PlayObject = &session;
  uint8_t msg[2] = {0x55, 0x01};
  EXPECT_EQ(netSend(3, 0, DPSEND_GUARANTEED, msg, 2), DP_OK);
  ASSERT_EQ(session.sent.size(), 1u);
  EXPECT_EQ(session.sent[0].from, 3u);
  EXPECT_EQ(session.sent[0].to, 0u);
  EXPECT_EQ(session.sent[0].flags, DPSEND_GUARANTEED);
  EXPECT_EQ(session.sent[0].bytes, std::vector<uint8_t>(msg, msg + 2));

  // Three bytes for a two-byte buffer: the receive fails and size goes from 2 to 3, telling the
  // caller how much room the message needs.
  session.queue(8, 3, {1, 2, 3});
  DPID from = 0, to = 0;
  uint8_t buf[2];
  DWORD size = sizeof buf;
  EXPECT_EQ(netReceive(&from, &to, DPRECEIVE_ALL, buf, &size), DPERR_BUFFERTOOSMALL);
  EXPECT_EQ(size, 3u);
  // A failure of the close itself must reach the caller unchanged, not as the E_FAIL used for a
  // missing play object.
  session.closeResult = DPERR_NOCONNECTION;
  EXPECT_EQ(netClose(), DPERR_NOCONNECTION);
}

}  // namespace
