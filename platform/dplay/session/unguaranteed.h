// Unguaranteed game messages on a link: how often each one goes, judged from what the
// other end reports of this link's bundles, and which ones the receiving end delivers.
// Pure bookkeeping; bundles.cpp sends and receives the bundles (wire/format.h, 0x40).
//
// Each message goes in the bundle sent when the game sends it, and again, whole, in the
// bundles that follow on the link (the game's next messages there, or a bundle of copies
// alone every kCopyGapMs) until it has gone sends() times or kCopyWindowMs have passed. So
// every copy arrives within a frame of the first (of the time the machine ran: see
// kCopyPauseMs), and a link that loses nothing sends each message once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace dplay {

constexpr uint64_t kCopyGapMs = 2;
// A copy never goes later than this after the message's first send: within a frame.
constexpr uint64_t kCopyWindowMs = 12;
// Seven sends, kCopyGapMs apart, fit in the window.
constexpr int kMaxSends = 7;
// A machine that was not run for a while (its processor busy with other programs) when
// copies came due still owes them, if the pause was at most this long: the window counts
// the time it ran, so a pause of a few frames does not cost a message's copies.
constexpr uint64_t kCopyPauseMs = 100;

// What the other end's reports say of this link's bundles, and so how many times each
// message goes: as many as keep its loss at 1 in a million by the losses reported (a long
// game sends tens of thousands, and one lost hit or added block parts the fields for
// good), once on a link that has lost nothing for a while; at least four times until
// reports have covered kProbationBundles, and twice until kTrialBundles, so that a link
// lossy from its start loses little while it is judged (one losing 2 % shows it within
// kTrialBundles six times in ten, one losing 5 % nine in ten; one that does not loses the
// message its first lost bundle carries).
class LossEstimate {
 public:
  static constexpr uint64_t kProbationBundles = 16;
  static constexpr uint64_t kTrialBundles = 48;
  // A report: of this end's bundles, `received` have arrived so far (mod 65536), the
  // newest numbered `newest`; `sent` is how many this end has sent on the link in all.
  // False for a report that cannot be true, which changes nothing.
  bool report(uint16_t received, uint16_t newest, uint64_t sent);
  int sends() const;
  // The share of bundles lost, as the estimate stands (the larger of the recent and the
  // longer view).
  double loss() const;
  uint64_t covered() const { return covered_; }

 private:
  bool any_ = false;
  uint64_t newest_ = 0;  // unwrapped bundle number of the last report
  uint16_t received_ = 0;
  uint64_t covered_ = 0;  // bundles the reports have accounted for
  double sentLong_ = 0, lostLong_ = 0, sentShort_ = 0, lostShort_ = 0;
};

// The receiving end: which entries are new, and what to report of the bundles.
class ReceiveWindow {
 public:
  // True when a message with this sequence number is to be delivered: 1..32767 ahead of
  // the newest delivered. Everything else is a copy or older than one delivered. `skipped`
  // counts up by the numbers passed over, the messages that never arrived.
  bool accept(uint16_t seq, uint64_t* skipped = nullptr);
  // A bundle arrived; true when its number shows that bundles were lost before it.
  bool bundle(uint16_t number);
  uint16_t received() const { return received_; }
  uint16_t newest() const { return newestBundle_; }

 private:
  uint64_t newest_ = 0xFFFF;  // unwrapped; sequence number 0 is the first one ahead of it
  uint16_t received_ = 0, newestBundle_ = 0;
  bool any_ = false;
};

// What a link keeps of its unguaranteed messages: sent ones that still have sends to go,
// the next copy's time, the bundles sent, the other end's reports, what came in, and the
// guaranteed game messages sent and received, which unguaranteed ones sent after them
// wait for at the receiver.
struct UnguaranteedLink {
  struct Outgoing {
    uint16_t seq;
    uint32_t from, to;
    uint64_t firstAt;
    int left;      // sends still to go
    int sent = 0;  // and made so far
    std::vector<uint8_t> bytes;
  };
  std::deque<Outgoing> resend;
  uint16_t nextSeq = 0;
  uint64_t bundlesSent = 0;
  uint64_t nextCopyAt = 0;  // 0: no copy due
  LossEstimate estimate;
  ReceiveWindow window;
  uint16_t guaranteedSent = 0, guaranteedIn = 0;
  struct Held {
    uint16_t after;  // guaranteed messages to have come first
    uint32_t from, to;
    std::vector<uint8_t> bytes;
  };
  std::deque<Held> held;
  // Copies that came due more than a gap ago, late by at most kCopyPauseMs: the window of
  // every message still to go moves on by that much.
  void carryOverPause(uint64_t now);
  // Leaves in `resend` the run of the next bundle: back from the newest message, those in
  // their window that fit in `room` bytes and kMaxBundleEntries, with consecutive numbers,
  // as far back as the oldest that still has sends to go. Done ones inside the run ride
  // along, since a message sent when the link lost less may be done before older ones.
  void trimForBundle(uint64_t now, size_t room);
  bool reportDue = false;   // bundles came in since the last report went
  bool reportSoon = false;  // and some before them were lost, or the link is being judged
  uint64_t reportedAt = 0;
};

}  // namespace dplay
