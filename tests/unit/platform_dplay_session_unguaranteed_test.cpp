// Unguaranteed messages on a link: bundles decode as written and nothing malformed gets
// through; the receiving end delivers each message once and never after a newer one; the
// sender's loss estimate turns reports into the number of times each message goes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/dplay/session/unguaranteed.h"
#include "platform/dplay/wire/format.h"

namespace {

using namespace dplay;

struct Entry {
  uint32_t from, to;
  std::vector<uint8_t> bytes;
};

// A bundle of these entries, numbered from `seq`; empty when putBundle refuses it.
std::vector<uint8_t> bundle(uint16_t number, bool report, uint16_t seq,
                            const std::vector<Entry>& entries, bool after = false) {
  Bundle d;
  d.number = number;
  d.hasReport = report;
  d.received = 0x1234;
  d.newest = 0xBEEF;
  d.hasAfter = after;
  d.after = 0x0102;
  for (const Entry& x : entries) {
    if (d.count == kMaxBundleEntries) return {};
    d.entries[d.count] = {uint16_t(seq + d.count), x.from, x.to, x.bytes.data(), x.bytes.size()};
    ++d.count;
  }
  std::vector<uint8_t> b(kMaxBundle);
  b.resize(putBundle(b.data(), d));
  return b;
}

bool decodes(const std::vector<uint8_t>& b, Bundle* out = nullptr) {
  Bundle scratch;
  LinkMessage m;
  if (!decodeLink(b.data(), b.size(), &m) || m.kind != kMsgBundle) return false;
  return decodeBundle(m.payload, m.payloadSize, out ? out : &scratch);
}

TEST(PlatformDplayBundle, DecodesAsWritten) {
  const std::vector<uint8_t> big(kMaxGamePayload, 0x66);
  const std::vector<uint8_t> b =
      bundle(65535, true, 65534, {{1, 0, {0x55, 1}}, {300, 7, big}, {5, 0, {0x22}}});
  ASSERT_EQ(b.size(), 1 + 2 + 4 + 2 + (1 + 1 + 1 + 2) + (2 + 1 + 2 + 480) + (1 + 1 + 1));
  EXPECT_EQ(b[0], kMsgBundle | kBundleHasReport | 2);
  Bundle d;
  ASSERT_TRUE(decodes(b, &d));
  EXPECT_EQ(d.number, 65535);
  EXPECT_TRUE(d.hasReport);
  EXPECT_EQ(d.received, 0x1234);
  EXPECT_EQ(d.newest, 0xBEEF);
  ASSERT_EQ(d.count, 3u);
  EXPECT_EQ(d.entries[0].seq, 65534);
  EXPECT_EQ(d.entries[0].size, 2u);
  EXPECT_EQ(d.entries[1].from, 300u);
  EXPECT_EQ(d.entries[1].to, 7u);
  EXPECT_EQ(d.entries[1].size, kMaxGamePayload);
  EXPECT_EQ(d.entries[2].seq, 0) << "numbers wrap";
  EXPECT_EQ(d.entries[2].size, 1u);
  EXPECT_EQ(d.entries[2].payload[0], 0x22);
  // A report alone, and one entry without a report: 3 bytes of head and 2 of number.
  const std::vector<uint8_t> r = bundle(3, true, 0, {});
  EXPECT_EQ(r.size(), kReportSize);
  ASSERT_TRUE(decodes(r, &d));
  EXPECT_EQ(d.count, 0u);
  EXPECT_EQ(d.received, 0x1234);
  const std::vector<uint8_t> one = bundle(3, false, 9, {{1, 0, {0x66, 1, 2}}});
  EXPECT_EQ(one.size(), 3u + 2 + 2 + 3);
  ASSERT_TRUE(decodes(one, &d));
  EXPECT_FALSE(d.hasReport);
  EXPECT_FALSE(d.hasAfter);
  EXPECT_EQ(d.entries[0].seq, 9);
  EXPECT_EQ(d.entries[0].size, 3u);
  // With the count of guaranteed messages to wait for, after the report.
  const std::vector<uint8_t> after = bundle(3, true, 9, {{1, 0, {0x66}}}, true);
  EXPECT_EQ(after[0], kMsgBundle | kBundleHasReport | kBundleHasAfter);
  EXPECT_EQ(after.size(), 3u + 4 + 2 + 2 + 3);
  ASSERT_TRUE(decodes(after, &d));
  EXPECT_TRUE(d.hasAfter);
  EXPECT_EQ(d.after, 0x0102);
  EXPECT_EQ(d.newest, 0xBEEF);
  EXPECT_TRUE(bundle(3, true, 0, {}, true).empty()) << "a report alone waits for nothing";
  // Every cut of a bundle is refused: the last entry would be left empty, or another
  // entry or the head short.
  for (size_t n = 0; n < b.size(); ++n)
    EXPECT_FALSE(decodes(std::vector<uint8_t>(b.begin(), b.begin() + long(n)))) << n;
}

TEST(PlatformDplayBundle, MalformedBundlesAreRefused) {
  const std::vector<uint8_t> two = bundle(1, false, 4, {{1, 0, {0x55, 0}}, {1, 0, {0x55, 0}}});
  std::vector<uint8_t> sizeZero = two;
  sizeZero[7] = 0;  // kind, number, first seq, from, to, then the first entry's size
  std::vector<uint8_t> sizeLong = two;
  sizeLong[7] = 3;  // runs into the last entry and leaves it empty
  std::vector<uint8_t> countOver = two;
  countOver[0] = kMsgBundle | 2;  // three entries said, two there
  std::vector<uint8_t> sender0 = bundle(1, false, 4, {{1, 0, {0x55, 0}}});
  sender0[5] = 0;
  std::vector<uint8_t> reportLong = bundle(1, true, 0, {});
  reportLong.push_back(0);
  std::vector<uint8_t> idLong = bundle(1, false, 4, {{1, 0, {0x55, 0}}});
  idLong[5] = 0x81;  // 1 as two bytes: not the shortest form
  idLong.insert(idLong.begin() + 6, 0x00);
  std::vector<uint8_t> tooBig = bundle(1, false, 4, {{1, 0, std::vector<uint8_t>(400, 1)},
                                                      {1, 0, std::vector<uint8_t>(400, 1)}});
  tooBig.insert(tooBig.end(), kMaxBundle + 1 - tooBig.size(), 1);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } kCases[] = {
      {"an empty size", sizeZero},
      {"a size past the bundle", sizeLong},
      {"fewer entries than the kind says", countOver},
      {"sender 0", sender0},
      {"a report alone with a tail", reportLong},
      {"an id not in its shortest form", idLong},
      {"longer than 1200 bytes", tooBig},
      {"a head cut short", {kMsgBundle, 0}},
      {"no number", {kMsgReport}},
  };
  for (const auto& c : kCases) EXPECT_FALSE(decodes(c.bytes)) << c.what;
  EXPECT_TRUE(decodes(two));
  // What the writer refuses.
  std::vector<Entry> seventeen(kMaxBundleEntries + 1, Entry{1, 0, {0x55, 0}});
  EXPECT_TRUE(bundle(1, false, 0, seventeen).empty()) << "more than 16 entries";
  seventeen.pop_back();
  EXPECT_TRUE(decodes(bundle(1, false, 0, seventeen)));
  EXPECT_TRUE(bundle(1, false, 0, {}).empty()) << "neither entries nor a report";
  EXPECT_TRUE(bundle(1, false, 0, {{1, 0, std::vector<uint8_t>(kMaxGamePayload + 1, 1)}}).empty());
  EXPECT_TRUE(bundle(1, false, 0, {{0, 0, {1}}}).empty()) << "sender 0";
  std::vector<Entry> three(3, Entry{1, 0, std::vector<uint8_t>(kMaxGamePayload, 1)});
  EXPECT_TRUE(bundle(1, true, 0, three).empty()) << "past 1200 bytes";
  // Exactly 1200, the last entry's 219 bytes without their size: written, and read back.
  three[2].bytes.resize(219);
  const std::vector<uint8_t> largest = bundle(1, true, 0, three, true);
  EXPECT_EQ(largest.size(), kMaxBundle);
  EXPECT_TRUE(decodes(largest));
  three[2].bytes.push_back(1);
  EXPECT_TRUE(bundle(1, true, 0, three, true).empty()) << "1201 bytes";
  const uint8_t x = 1;
  Bundle gap;
  gap.count = 2;
  gap.entries[0] = {1, 1, 0, &x, 1};
  gap.entries[1] = {3, 1, 0, &x, 1};
  uint8_t out[kMaxBundle];
  EXPECT_EQ(putBundle(out, gap), 0u) << "numbers that do not follow";
}

// Sequence numbers as the receiving end sees them, and whether each is delivered.
TEST(PlatformDplayBundle, EachMessageOnceAndNeverAfterANewerOne) {
  ReceiveWindow w;
  const struct {
    uint16_t seq;
    bool delivered;
  } kSteps[] = {
      {0, true},      {0, false},     {2, true},      {1, false},  // 1 came after 2
      {3, true},      {3, false},     {32770, true},  {3, false},  // a jump, then the old one
      {32769, false}, {65535, true},  {0, true},      {65535, false},
      {32767, true},  {0, false},                                 // 32769 ahead: not new
  };
  for (const auto& s : kSteps) EXPECT_EQ(w.accept(s.seq), s.delivered) << s.seq;
}

TEST(PlatformDplayBundle, BundleNumbersShowLosses) {
  ReceiveWindow w;
  EXPECT_FALSE(w.bundle(0));
  EXPECT_FALSE(w.bundle(1));
  EXPECT_TRUE(w.bundle(4));
  EXPECT_FALSE(w.bundle(3));  // late: counted, but not newer
  EXPECT_EQ(w.newest(), 4);
  EXPECT_FALSE(w.bundle(5));
  EXPECT_EQ(w.received(), 5);
  ReceiveWindow late;
  EXPECT_TRUE(late.bundle(2)) << "bundles 0 and 1 were lost";
}

TEST(PlatformDplayBundle, ReportsSetHowOftenEachMessageGoes) {
  LossEstimate e;
  EXPECT_EQ(e.sends(), 4) << "a link not yet judged";
  EXPECT_FALSE(e.report(1, 0, 0)) << "nothing was sent";
  EXPECT_FALSE(e.report(2, 0, 1)) << "more received than sent";
  EXPECT_FALSE(e.report(1, 5, 3)) << "a bundle never sent";
  // 20 bundles sent, all arrived: two sends each, then one after 48.
  EXPECT_TRUE(e.report(20, 19, 20));
  EXPECT_EQ(e.sends(), 2);
  EXPECT_FALSE(e.report(21, 18, 25)) << "older than the last report";
  EXPECT_TRUE(e.report(48, 47, 48));
  EXPECT_EQ(e.sends(), 1);
  // One bundle in ten lost from here on: six sends each, within a few reports.
  uint16_t received = 48;
  uint64_t sent = 48;
  for (int i = 0; i < 30; ++i) {
    sent += 10;
    received += 9;
    ASSERT_TRUE(e.report(received, uint16_t(sent - 1), sent));
  }
  EXPECT_NEAR(e.loss(), 0.1, 0.02);
  EXPECT_EQ(e.sends(), 6);
  // Two in ten: as many as there may be.
  for (int i = 0; i < 30; ++i) {
    sent += 10;
    received += 8;
    ASSERT_TRUE(e.report(received, uint16_t(sent - 1), sent));
  }
  EXPECT_EQ(e.sends(), kMaxSends);
  // A link that stops losing comes down to one send, but only after some hundreds.
  for (int i = 0; i < 10; ++i) {
    sent += 10;
    received += 10;
    ASSERT_TRUE(e.report(received, uint16_t(sent - 1), sent));
  }
  EXPECT_GE(e.sends(), 2);
  for (int i = 0; i < 150; ++i) {
    sent += 10;
    received += 10;
    ASSERT_TRUE(e.report(received, uint16_t(sent - 1), sent));
  }
  EXPECT_EQ(e.sends(), 1);
  // Reports wrap with the 16-bit counters.
  for (int i = 0; i < 70; ++i) {
    sent += 1000;
    received += 1000;
    ASSERT_TRUE(e.report(received, uint16_t(sent - 1), sent));
  }
  EXPECT_GT(sent, 65536u);
  EXPECT_EQ(e.sends(), 1);
  EXPECT_FALSE(e.report(received, uint16_t(sent - 40000), sent)) << "too far behind";
}

TEST(PlatformDplayBundle, ALinkLossyFromItsStartIsNeverSentToOnce) {
  LossEstimate e;
  EXPECT_TRUE(e.report(9, 9, 10));  // one of the first ten lost
  EXPECT_GE(e.sends(), 4);
  EXPECT_TRUE(e.report(18, 19, 20));
  EXPECT_GE(e.sends(), 6);
}

// A pause of the machine while copies were due moves the window of the messages still to
// go, so that they keep their copies; a short delay or a long stop does not.
TEST(PlatformDplayBundle, APauseWhileCopiesAreDueKeepsThem) {
  const struct {
    uint64_t wokeAt;  // copies came due at 102
    uint64_t firstAt, nextCopyAt;
  } kCases[] = {
      {103, 100, 102},                                   // on time, within a gap
      {104, 100, 102},                                   // a gap late
      {130, 128, 130},                                   // 28 ms late: the window moves on
      {102 + kCopyPauseMs, 100 + kCopyPauseMs, 102 + kCopyPauseMs},  // as late as may be
      {103 + kCopyPauseMs, 100, 102},                    // a longer stop: the copies are stale
  };
  for (const auto& c : kCases) {
    UnguaranteedLink l;
    l.resend.push_back({7, 1, 2, 100, 3, 1, {0x22}});
    l.nextCopyAt = 102;
    l.carryOverPause(c.wokeAt);
    EXPECT_EQ(l.resend.front().firstAt, c.firstAt) << "woke at " << c.wokeAt;
    EXPECT_EQ(l.nextCopyAt, c.nextCopyAt) << "woke at " << c.wokeAt;
  }
  UnguaranteedLink idle;
  idle.carryOverPause(500);
  EXPECT_EQ(idle.nextCopyAt, 0u) << "no copy was due";
}

// The run of the next bundle: every message that still has sends to go, and those done
// between them, back to a gap in the numbers, the window's edge or the bundle's room.
TEST(PlatformDplayBundle, TheNextBundleCarriesEveryMessageStillToGo) {
  struct Msg {
    uint16_t seq;
    uint64_t firstAt;
    int left;
  };
  const size_t entry = bundleEntrySize(1, 2, 24);
  const struct {
    const char* what;
    std::vector<Msg> msgs;  // oldest first
    size_t room;
    std::vector<uint16_t> left;
  } kCases[] = {
      {"all to go", {{5, 100, 2}, {6, 101, 3}, {7, 102, 1}}, 1000, {5, 6, 7}},
      {"a newer one done first", {{5, 100, 3}, {6, 101, 0}, {7, 102, 0}}, 1000, {5, 6, 7}},
      {"done ones before the oldest to go", {{5, 100, 0}, {6, 101, 2}, {7, 102, 0}}, 1000, {6, 7}},
      {"all done", {{5, 100, 0}, {6, 101, 0}}, 1000, {}},
      {"past the window", {{5, 100 - kCopyWindowMs - 1, 2}, {6, 101, 1}}, 1000, {6}},
      {"a gap in the numbers", {{3, 100, 2}, {6, 101, 1}}, 1000, {6}},
      {"no room for the oldest", {{5, 100, 2}, {6, 101, 1}, {7, 102, 1}}, 2 * entry, {6, 7}},
      {"numbers that wrap", {{0xFFFF, 100, 1}, {0, 101, 1}}, 1000, {0xFFFF, 0}},
  };
  for (const auto& c : kCases) {
    UnguaranteedLink l;
    for (const Msg& m : c.msgs)
      l.resend.push_back({m.seq, 1, 2, m.firstAt, m.left, 1, std::vector<uint8_t>(24, 0x22)});
    l.trimForBundle(100, c.room);
    std::vector<uint16_t> seqs;
    for (const auto& o : l.resend) seqs.push_back(o.seq);
    EXPECT_EQ(seqs, c.left) << c.what;
  }
  UnguaranteedLink many;
  for (uint16_t i = 0; i < 40; ++i) many.resend.push_back({i, 1, 2, 100, 1, 0, {0x22}});
  many.trimForBundle(100, 100000);
  ASSERT_EQ(many.resend.size(), kMaxBundleEntries);
  EXPECT_EQ(many.resend.front().seq, 40 - kMaxBundleEntries);
}

}  // namespace
