/*
 * Estimates how lossy a link is, and decides which unguaranteed messages go again and which
 * arrivals are new. Reports from the other end feed LossEstimate, whose two decaying views give
 * the loss that sends() turns into a number of sends. UnguaranteedLink shifts its messages'
 * windows after a pause and cuts the resend queue to the next bundle's run. ReceiveWindow sorts
 * arriving sequence numbers and keeps the bundle count and newest number. Numbers on the wire are
 * 16 bits and are compared modulo 65536.
 */
#include "platform/dplay/session/unguaranteed.h"

#include <algorithm>
#include <cmath>

#include "platform/dplay/wire/format.h"

namespace dplay {
namespace {

// The longer view remembers a loss for some minutes of play, the recent one for a few
// seconds; each decays by bundle, not by time, so a quiet link keeps what it knew.
constexpr double kLongDecay = 0.99;
constexpr double kShortDecay = 0.9;
constexpr double kTargetLoss = 1e-6;
constexpr int kProbationSends = 4;

}  // namespace

bool LossEstimate::report(uint16_t received, uint16_t newest, uint64_t sent) {
  // The newest bundle reported, unwrapped: at most 32767 behind the last one sent.
  const uint16_t behind = uint16_t(uint16_t(sent - 1) - newest);
  // With 10 sent, a newest of 7 gives behind 2 and at 7; a newest of 12 gives 65533 and is
  // refused, as it was not sent yet.
  if (sent == 0 || behind >= 0x8000 || behind >= sent) return false;
  const uint64_t at = sent - 1 - behind;
  if (any_ && at < newest_) return false;
  const uint64_t span = any_ ? at - newest_ : at + 1;
  // The difference survives the wrap: 65530 to 4 is 10 arrivals.
  const uint16_t got = uint16_t(received - received_);
  if (got > span) return false;
  any_ = true;
  newest_ = at;
  received_ = received;
  if (span == 0) return true;
  const double lost = double(span - got);
  const double l = std::pow(kLongDecay, double(span)), s = std::pow(kShortDecay, double(span));
  sentLong_ = sentLong_ * l + double(span);
  lostLong_ = lostLong_ * l + lost;
  sentShort_ = sentShort_ * s + double(span);
  lostShort_ = lostShort_ * s + lost;
  covered_ += span;
  return true;
}

double LossEstimate::loss() const {
  const double a = sentLong_ > 0 ? lostLong_ / sentLong_ : 0;
  const double b = sentShort_ > 0 ? lostShort_ / sentShort_ : 0;
  return std::max(a, b);
}

int LossEstimate::sends() const {
  const double p = loss();
  // At a loss of 0.02 the loop ends at 4 sends: 0.02^3 is 8e-6, 0.02^4 is 1.6e-7.
  int n = 1;
  while (n < kMaxSends && std::pow(p, n) > kTargetLoss) ++n;
  if (covered_ < kProbationBundles) return std::max(n, kProbationSends);
  return covered_ < kTrialBundles ? std::max(n, 2) : n;
}

void UnguaranteedLink::carryOverPause(uint64_t now) {
  if (nextCopyAt == 0 || now <= nextCopyAt + kCopyGapMs) return;
  const uint64_t late = now - nextCopyAt;
  if (late > kCopyPauseMs) return;
  for (Outgoing& o : resend) o.firstAt += late;
  nextCopyAt = now;
}

void UnguaranteedLink::trimForBundle(uint64_t now, size_t room) {
  size_t first = resend.size(), keep = resend.size();
  while (first > 0 && resend.size() - first < kMaxBundleEntries) {
    const Outgoing& o = resend[first - 1];
    const size_t need = bundleEntrySize(o.from, o.to, o.bytes.size());
    if (now > o.firstAt + kCopyWindowMs || need > room) break;
    if (first < resend.size() && uint16_t(o.seq + 1) != resend[first].seq) break;
    room -= need;
    --first;
    if (o.left > 0) keep = first;
  }
  resend.erase(resend.begin(), resend.begin() + long(keep));
}

bool ReceiveWindow::accept(uint16_t seq, uint64_t* skipped) {
  const uint16_t ahead = uint16_t(seq - uint16_t(newest_));
  if (ahead == 0 || ahead >= 0x8000) return false;
  if (skipped) *skipped += ahead - 1;
  newest_ += ahead;
  return true;
}

bool ReceiveWindow::bundle(uint16_t number) {
  // Number 0 is expected first, so a link whose first bundle is number 3 already shows a loss.
  const uint16_t expected = any_ ? uint16_t(newestBundle_ + 1) : 0;
  const uint16_t ahead = uint16_t(number - expected);
  ++received_;
  if (!any_ || ahead < 0x8000) newestBundle_ = number;
  any_ = true;
  return ahead != 0 && ahead < 0x8000;
}

}  // namespace dplay
