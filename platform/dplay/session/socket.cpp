// The session socket: the ENet host, its service thread, and the gate every received
// datagram passes before ENet sees it.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/dplay/wire/link_tag.h"
#include "platform/dplay/session/session.h"
#include "platform/dplay/wire/siphash.h"

namespace dplay {
namespace {

// The object whose service thread is running; ENet's intercept has no user pointer.
thread_local Session* tlServiced = nullptr;

int ENET_CALLBACK interceptThunk(ENetHost*, ENetEvent*) {
  return tlServiced ? tlServiced->intercept() : 1;
}

// Kind of the datagram the delay simulator sends itself to get a held datagram handed
// to ENet; only ever accepted from this socket's own address.
constexpr uint8_t kTickKind = 0x7F;
constexpr size_t kWaitingDataLimit = 256 * 1024;
// What ENet may hold for one link at most, in bytes of memory: the payloads, and for each
// command it keeps a record of (data waiting to be read or for an earlier command, an
// acknowledgement owed) kCommandCost besides. ENet's own limit counts payload bytes only,
// so that commands with tiny or empty payloads would cost it nothing.
constexpr size_t kLinkHoldLimit = 1024 * 1024;
constexpr size_t kCommandCost = 256;
// ENet gets peer slots for every machine of a full session and the machines not yet
// members besides.
constexpr size_t kPeerSlots = kMaxMachines + kMaxPending;
// A connection still in ENet's handshake this long is given up (ENet would wait 30 s).
constexpr uint64_t kHalfOpenMs = 5000;
// Link keys held by this object at most; a key with no ENet peer left goes after a while.
constexpr size_t kMaxLinkKeys = 512;
constexpr uint64_t kKeyGraceMs = 2000;
// A service pass this long after the previous one means this machine itself stood still.
constexpr uint64_t kStalledMs = 1500;
// ENet events handled in one pump at most, and between two chances for a waiting caller
// to take the lock; how long the service thread waits for such callers at most.
constexpr int kEventsPerPump = 4096;
constexpr int kEventsPerSlice = 16;
constexpr auto kCallerWait = std::chrono::milliseconds(2);

void fillRandom(void* out, size_t size) {
  auto* p = static_cast<uint8_t*>(out);
  while (size) {
    const ssize_t n = getrandom(p, size, 0);
    if (n <= 0) {
      // No entropy source: fall back to the clock, still unpredictable enough off-path.
      uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
      for (; size; --size, ++p, t = t * 6364136223846793005ull + 1442695040888963407ull)
        *p = uint8_t(t >> 56);
      return;
    }
    p += n;
    size -= size_t(n);
  }
}

// What a send fails with when this machine has no way out: no route, network down.
bool outboundDown(int error) {
  return error == ENETUNREACH || error == ENETDOWN || error == EHOSTUNREACH ||
         error == EADDRNOTAVAIL || error == ENOBUFS;
}

// Commands ENet keeps for a peer, counted up to `limit`.
size_t keptCommands(const ENetPeer& p, size_t limit) {
  size_t n = 0;
  auto count = [&](const ENetList& l) {
    for (const ENetListNode* i = l.sentinel.next; i != &l.sentinel && n < limit; i = i->next) ++n;
  };
  count(p.dispatchedCommands);
  count(p.acknowledgements);
  for (size_t c = 0; p.channels && c < p.channelCount; ++c) {
    count(p.channels[c].incomingReliableCommands);
    count(p.channels[c].incomingUnreliableCommands);
  }
  return n;
}

// Whether ENet may take the commands of a datagram of this peer's link: none forged, and
// what it would then hold within kLinkHoldLimit.
bool linkRoom(const ENetPeer& p, const EnetCommands& c) {
  if (c.forged) return false;
  if (c.kept == 0) return true;
  const size_t held = p.totalWaitingData + c.data +
                      kCommandCost * (keptCommands(p, kLinkHoldLimit / kCommandCost) + c.kept);
  return held <= kLinkHoldLimit;
}

uint64_t randomSeed() {
  uint64_t s = 0;
  fillRandom(&s, sizeof s);
  return s;
}

}  // namespace

uint64_t nowMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

Session::Session() : simulator_(randomSeed()) { fillRandom(cookieKey_, sizeof cookieKey_); }

Session::~Session() {
  Close();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  if (service_.joinable()) service_.join();
  if (host_) enet_host_destroy(host_);
  for (const KeyHeld& k : keys_) forgetLinkKey(k.connectId, k.connectData);
}

// A key belongs to one link: its connect id, connect data and the address at the other
// end. A connect id already in use by another of this host's peers, or keyed for other
// data or another address, is refused, so that no connection request can shadow a live
// link's key. `own` is the peer this host has just made for the dial, if any.
bool Session::rememberKeyLocked(uint32_t connectId, uint32_t connectData, const ENetAddress& at,
                                const ENetPeer* own) {
  for (size_t i = 0; i < host_->peerCount; ++i) {
    const ENetPeer& p = host_->peers[i];
    if (&p != own && p.state != ENET_PEER_STATE_DISCONNECTED && p.connectID == connectId)
      return false;
  }
  for (const KeyHeld& k : keys_)
    if (k.connectId == connectId) {
      if (k.connectData == connectData && k.host == at.host && k.port == at.port) return true;
      return false;
    }
  if (keys_.size() >= kMaxLinkKeys) sweepKeysLocked(nowMs());
  if (keys_.size() >= kMaxLinkKeys) return false;
  if (!rememberLinkKey(connectId, connectData)) return false;
  keys_.push_back({connectId, connectData, at.host, at.port, nowMs()});
  return true;
}

// Dials a machine with this connect data, under a connect id drawn afresh for this dial
// (ENet counts ids up from its seed, which would let the machine dialled next work out
// this link's) and keyed for this link alone. Null when it cannot.
ENetPeer* Session::dialLocked(const ENetAddress& to, uint32_t connectData) {
  for (int tries = 0; tries < 4; ++tries) {
    host_->randomSeed = randomToken();
    ENetPeer* peer = enet_host_connect(host_, &to, kChannelCount, connectData);
    if (!peer) return nullptr;
    if (rememberKeyLocked(peer->connectID, connectData, to, peer)) return peer;
    enet_peer_reset(peer);
  }
  return nullptr;
}

// Dials machine `node` as dialLocked does, with a link that gives up at `deadline` unless
// it is up by then. Null when it cannot.
ENetPeer* Session::dialNodeLocked(const ENetAddress& to, DPID node, uint32_t connectData,
                                  uint64_t deadline) {
  ENetPeer* peer = dialLocked(to, connectData);
  if (!peer) return nullptr;
  configurePeer(peer);
  Link l;
  l.node = node;
  l.dialed = true;
  l.deadline = deadline;
  links_[peer] = l;
  return peer;
}

// Forgets the keys of links that no ENet peer holds any more.
void Session::sweepKeysLocked(uint64_t now) {
  for (size_t i = 0; i < keys_.size();) {
    const KeyHeld& k = keys_[i];
    bool held = now < k.since + kKeyGraceMs;
    for (size_t p = 0; !held && p < host_->peerCount; ++p)
      held = host_->peers[p].state != ENET_PEER_STATE_DISCONNECTED &&
             host_->peers[p].connectID == k.connectId;
    if (held) {
      ++i;
      continue;
    }
    forgetLinkKey(k.connectId, k.connectData);
    keys_[i] = keys_.back();
    keys_.pop_back();
  }
}

// Connections another machine opened that are still in ENet's handshake: each gets
// kHalfOpenMs, so that a burst of them cannot hold the peer slots for long.
void Session::expireHalfOpenLocked(uint64_t now) {
  for (size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* p = &host_->peers[i];
    const bool handshake = p->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                           p->state == ENET_PEER_STATE_CONNECTION_PENDING ||
                           p->state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
    if (!handshake || links_.count(p)) {
      halfOpen_.erase(p);
      continue;
    }
    auto [it, fresh] = halfOpen_.try_emplace(p, HalfOpen{p->connectID, now});
    if (!fresh && it->second.connectId != p->connectID) it->second = HalfOpen{p->connectID, now};
    if (now > it->second.since + kHalfOpenMs) {
      enet_peer_reset(p);
      halfOpen_.erase(it);
    }
  }
  if (now > keysSweptAt_ + 500) {
    keysSweptAt_ = now;
    sweepKeysLocked(now);
  }
}

uint64_t Session::randomNonce() {
  uint64_t n = 0;
  while (n == 0) fillRandom(&n, sizeof n);
  return n;
}

uint32_t Session::randomToken() {
  uint32_t t = 0;
  while (t == 0) fillRandom(&t, sizeof t);
  return t;
}

bool Session::ensureSocketLocked() {
  if (host_) return true;
  static std::once_flag once;
  static int initialised = -1;
  std::call_once(once, [] { initialised = enet_initialize(); });
  if (initialised != 0) return false;
  const ProviderSettings s = providerSettings();
  const uint32_t last = uint32_t(s.portFirst) + s.portCount - 1;
  for (uint32_t port = s.portFirst; !host_ && port <= last && port <= 0xFFFF; ++port) {
    ENetAddress a{ENET_HOST_ANY, uint16_t(port)};
    host_ = enet_host_create(&a, kPeerSlots, kChannelCount, 0, 0);
  }
  if (!host_) {
    // Every session port is taken: this machine can still join and play, it just cannot
    // be found by enumeration should it become the host.
    ENetAddress a{ENET_HOST_ANY, 0};
    host_ = enet_host_create(&a, kPeerSlots, kChannelCount, 0, 0);
  }
  if (!host_) return false;
  host_->intercept = interceptThunk;
  host_->checksum = linkTag;
  // Connect ids key the links: dialLocked draws a fresh seed for each dial.
  host_->randomSeed = randomToken();
  host_->maximumPacketSize = std::max(kMaxLinkPacket, kMaxBundle);
  host_->maximumWaitingData = kWaitingDataLimit;
  service_ = std::thread([this] { serviceLoop(); });
  return true;
}

// The lock for a call of the game's, announced so that the service thread lets it in
// between slices of events rather than taking the lock straight back.
std::unique_lock<std::mutex> Session::callerLock() {
  callersWaiting_.fetch_add(1);
  std::unique_lock<std::mutex> lock(mutex_);
  callersWaiting_.fetch_sub(1);
  return lock;
}

void Session::letCallersInLocked(std::unique_lock<std::mutex>& lock) {
  if (callersWaiting_.load() == 0) return;
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + kCallerWait;
  while (callersWaiting_.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  lock.lock();
}

void Session::serviceLoop() {
  tlServiced = this;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    pumpLocked(lock);
    changed_.notify_all();
    pollfd p{host_->socket, POLLIN, 0};
    const int wait = serviceWaitLocked(nowMs());
    lock.unlock();
    ::poll(&p, 1, wait);
    lock.lock();
  }
}

void Session::pumpLocked(std::unique_lock<std::mutex>& lock) {
  // A pass long after the last one: this machine was stopped or starved, and sent
  // nothing meanwhile, so links that go silent now say it was this one cut off.
  const uint64_t start = nowMs();
  if (lastPumpAt_ && start > lastPumpAt_ + kStalledMs) outboundFailedAt_ = start;
  lastPumpAt_ = start;
  ENetEvent ev;
  for (int i = 1; i <= kEventsPerPump && !stopping_; ++i) {
    const int got = enet_host_service(host_, &ev, 0);
    if (got < 0 && outboundDown(errno)) outboundFailedAt_ = nowMs();
    if (got <= 0) break;
    handleEventLocked(ev);
    // ENet is between events here, as between pumps: callers may use it.
    if (i % kEventsPerSlice == 0) letCallersInLocked(lock);
  }
  timersLocked();
  bundleTimersLocked(nowMs());
  expireHalfOpenLocked(nowMs());
  // Wake-ups for the delayed datagrams that are due (see intercept()).
  const uint64_t now = nowMs();
  if (ticksOutstanding_ && now - lastTickAt_ > 200) ticksOutstanding_ = 0;
  const size_t due = simulator_.dueCount(now);
  if (ticksOutstanding_ < due) {
    const uint8_t tick[4] = {0x51, 0x42, kProtocolVersion, kTickKind};
    ENetAddress self{htonl(INADDR_LOOPBACK), host_->address.port};
    for (; ticksOutstanding_ < due; ++ticksOutstanding_) {
      ENetBuffer b;
      b.data = const_cast<uint8_t*>(tick);
      b.dataLength = sizeof tick;
      enet_socket_send(host_->socket, &self, &b, 1);
    }
    lastTickAt_ = now;
  }
  flushLocked();
  sentBytes_ += host_->totalSentData;
  sentDatagrams_ += host_->totalSentPackets;
  receivedBytes_ += host_->totalReceivedData;
  receivedDatagrams_ += host_->totalReceivedPackets;
  host_->totalSentData = host_->totalSentPackets = 0;
  host_->totalReceivedData = host_->totalReceivedPackets = 0;
}

// Sends what is queued now. A send that finds no way out counts as it does in a pump;
// ENet's flush returns nothing, so that is known by errno alone.
void Session::flushLocked() {
  errno = 0;
  enet_host_flush(host_);
  if (outboundDown(errno)) outboundFailedAt_ = nowMs();
}

int Session::intercept() {
  const uint64_t now = nowMs();
  const uint8_t* data = host_->receivedData;
  const size_t size = host_->receivedDataLength;
  const ENetAddress from = host_->receivedAddress;
  if (size == 4 && hasOobMark(data, size) && data[2] == kProtocolVersion && data[3] == kTickKind) {
    if (from.host != htonl(INADDR_LOOPBACK) || from.port != host_->address.port) return 1;
    if (ticksOutstanding_) --ticksOutstanding_;
    HeldDatagram d;
    if (!simulator_.takeDue(now, &d) || d.bytes.size() > sizeof host_->packetData[0]) return 1;
    std::memcpy(host_->packetData[0], d.bytes.data(), d.bytes.size());
    host_->receivedData = host_->packetData[0];
    host_->receivedDataLength = d.bytes.size();
    host_->receivedAddress.host = d.host;
    host_->receivedAddress.port = d.port;
    return screenLocked(host_->receivedData, host_->receivedDataLength, host_->receivedAddress);
  }
  const SimulatorSettings sim = simulatorSettings();
  if (sim.active() &&
      simulator_.admit(sim, from.host, from.port, data, size, now) != Simulator::Fate::Pass)
    return 1;
  return screenLocked(data, size, from);
}

int Session::screenLocked(const uint8_t* data, size_t size, const ENetAddress& from) {
  if (size < 2 || size > kMaxDatagram) return 1;
  // ENet would read bit 0x40 as "compressed", which this layer never uses: ours or junk.
  if (data[0] & 0x40) {
    handleOobLocked(data, size, from);
    return 1;
  }
  uint32_t connectData = 0, connectId = 0;
  switch (inspectEnetDatagram(data, size, &connectData, &connectId)) {
    case EnetKind::Connect:
      // Whoever sends it, member or not: the cookie or token, the rate, the caps.
      if (!linkDatagramAuthentic(data, size, 0)) return 1;
      if (!connectLimiter_.allow(from.host, nowMs())) return 1;
      if (!connectAllowedLocked(connectData, from)) return 1;
      return rememberKeyLocked(connectId, connectData, from, nullptr) ? 0 : 1;
    case EnetKind::Other: {
      if (!linkDatagramLocked(data, size, from) && !followLinkLocked(data, size, from)) return 1;
      ENetPeer* peer = &host_->peers[enetPeerSlot(data)];
      const bool channels = peer->channels && peer->channelCount > kChannelUnreliable;
      const EnetCommands c = readEnetCommands(
          data, size,
          channels ? peer->channels[kChannelUnreliable].incomingReliableSequenceNumber : 0);
      if (!linkRoom(*peer, c)) return 1;
      auto it = links_.find(peer);
      if (it != links_.end()) {
        // Any datagram of a link is a sign of life of the machine at its other end.
        it->second.heardAt = host_->serviceTime;
        // The other end's own request to close the link, as against ENet giving it up.
        if (c.disconnects) it->second.closedByPeer = true;
      }
      return 0;
    }
    default:
      return 1;
  }
}

// A datagram for an ENet peer slot: the peer must be at that address, and the tag must
// be made with its link's key. Anything else is dropped before ENet parses it.
bool Session::linkDatagramLocked(const uint8_t* data, size_t size, const ENetAddress& from) const {
  const uint16_t slot = enetPeerSlot(data);
  if (slot >= host_->peerCount) return false;
  const ENetPeer& p = host_->peers[slot];
  if (p.state == ENET_PEER_STATE_DISCONNECTED || p.state == ENET_PEER_STATE_ZOMBIE ||
      p.address.host != from.host || p.address.port != from.port)
    return false;
  return linkDatagramAuthentic(data, size, p.connectID);
}

// A datagram for a link from an address other than the link's: the machine at its other
// end moved (a new lease, another access point, a router that mapped it anew). Its tag
// alone decides: when it is made with that link's key, the link follows it there, and
// ENet sends to the new address from now on. Anything else moves nothing. Tags of such
// datagrams are checked only at a bounded rate per source address.
bool Session::followLinkLocked(const uint8_t* data, size_t size, const ENetAddress& from) {
  const uint16_t slot = enetPeerSlot(data);
  if (slot >= host_->peerCount) return false;
  ENetPeer& p = host_->peers[slot];
  if (p.state != ENET_PEER_STATE_CONNECTED && p.state != ENET_PEER_STATE_DISCONNECT_LATER)
    return false;
  if (!links_.count(&p) || !moveLimiter_.allow(from.host, nowMs())) return false;
  if (!linkDatagramAuthentic(data, size, p.connectID)) return false;
  for (KeyHeld& k : keys_)
    if (k.connectId == p.connectID && k.host == p.address.host && k.port == p.address.port) {
      k.host = from.host;
      k.port = from.port;
    }
  p.address = from;
  return true;
}

uint32_t Session::cookieFor(const ENetAddress& a, uint64_t bucket) const {
  uint8_t buf[4 + 2 + 8 + 16];
  std::memcpy(buf, &a.host, 4);
  std::memcpy(buf + 4, &a.port, 2);
  std::memcpy(buf + 6, &bucket, 8);
  std::memcpy(buf + 14, &instance_, 16);
  return uint32_t(sipHash24(cookieKey_, buf, sizeof buf));
}

bool Session::cookieValid(uint32_t cookie, const ENetAddress& a) const {
  const uint64_t bucket = nowMs() / kCookieBucketMs;
  return cookie == cookieFor(a, bucket) || cookie == cookieFor(a, bucket - 1);
}

void Session::sendRawLocked(const ENetAddress& to, const std::vector<uint8_t>& bytes) {
  ENetBuffer b;
  b.data = const_cast<uint8_t*>(bytes.data());
  b.dataLength = bytes.size();
  if (enet_socket_send(host_->socket, &to, &b, 1) > 0) {
    sentBytes_ += bytes.size();
    ++sentDatagrams_;
  }
}

SessionPorts Session::sessionPorts() {
  const ProviderSettings s = providerSettings();
  return {s.portFirst, s.portCount};
}

void Session::configurePeer(ENetPeer* peer) {
  // ENet's own pings go whenever no acknowledgement came in for a while, however busy the
  // link: they are off (no time difference reaches this), and keepAliveLocked() sends
  // them only on a link with nothing else to carry.
  enet_peer_ping_interval(peer, 0xFFFFFFFFu);
  // ENet's own time-out stays a backstop; silence is caught by timersLocked() first.
  enet_peer_timeout(peer, 64, 6000, 10000);
}

void Session::traffic(platform::DirectPlayTraffic* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (host_) {
    out->sentBytes = sentBytes_ + host_->totalSentData;
    out->sentDatagrams = sentDatagrams_ + host_->totalSentPackets;
    out->receivedBytes = receivedBytes_ + host_->totalReceivedData;
    out->receivedDatagrams = receivedDatagrams_ + host_->totalReceivedPackets;
    out->keepAlivesSent = keepAlivesSent_;
    out->relayedMessages = relayedMessages_;
    out->relayRefused = relayRefused_;
    out->pairRejected = pairRejected_;
    std::memcpy(out->unguaranteedSent, unguaranteedSent_, sizeof unguaranteedSent_);
    std::memcpy(out->unguaranteedDelivered, unguaranteedDelivered_,
                sizeof unguaranteedDelivered_);
    out->copiesSent = copiesSent_;
    out->unguaranteedMissed = unguaranteedMissed_;
  } else {
    *out = platform::DirectPlayTraffic{};
  }
}

WORD Session::port() {
  std::lock_guard<std::mutex> lock(mutex_);
  return host_ ? host_->address.port : 0;
}

}  // namespace dplay
