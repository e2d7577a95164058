// Datagrams outside links: answering enumeration as host, finding sessions, and listing
// the players of a session this machine has not joined.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/dplay/nat/home.h"
#include "platform/dplay/wire/broadcast.h"
#include "platform/dplay/address_prompt.h"
#include "platform/dplay/session/session.h"

namespace dplay {
namespace {

constexpr size_t kMaxKnownSessions = 256;
// Hosts found by broadcast that a sweep also asks directly, showing their cookies.
constexpr size_t kMaxShownHosts = 16;

bool sameAddress(const ENetAddress& a, const ENetAddress& b) {
  return a.host == b.host && a.port == b.port;
}

// "host" or "host:port"; false when the port part is not a port.
bool splitHostPort(const std::string& text, std::string* host, uint16_t* port) {
  *port = 0;
  std::string t = text;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  size_t start = 0;
  while (start < t.size() && std::isspace(static_cast<unsigned char>(t[start]))) ++start;
  t = t.substr(start);
  const size_t colon = t.rfind(':');
  if (colon != std::string::npos) {
    const std::string p = t.substr(colon + 1);
    if (p.empty() || p.size() > 5 ||
        !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    const unsigned long v = std::stoul(p);
    if (v == 0 || v > 0xFFFF) return false;
    *port = uint16_t(v);
    t = t.substr(0, colon);
  }
  if (t.empty() || t.size() > 253) return false;
  *host = t;
  return true;
}

// IPv4 addresses of a host name or dotted address, in network order.
std::vector<uint32_t> resolve(const std::string& host) {
  std::vector<uint32_t> out;
  in_addr a;
  if (inet_pton(AF_INET, host.c_str(), &a) == 1) {
    out.push_back(a.s_addr);
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* i = list; i && out.size() < 4; i = i->ai_next) {
    const uint32_t v = reinterpret_cast<sockaddr_in*>(i->ai_addr)->sin_addr.s_addr;
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  }
  freeaddrinfo(list);
  return out;
}

// The addresses of the host address typed in the prompt; none for none.
std::vector<uint32_t> typedHosts(const std::string& address) {
  std::string host;
  uint16_t port = 0;
  if (address.empty() || !splitHostPort(address, &host, &port)) return {};
  return resolve(host);
}

}  // namespace

std::vector<ENetAddress> Session::enumTargets() {
  const ProviderSettings s = providerSettings();
  std::vector<ENetAddress> out;
  auto add = [&](uint32_t host, uint16_t port) {
    const uint32_t first = port ? port : s.portFirst;
    const uint32_t last = port ? port : std::min<uint32_t>(0xFFFF, s.portFirst + s.portCount - 1u);
    for (uint32_t p = first; p <= last; ++p) {
      const ENetAddress a{host, uint16_t(p)};
      if (std::none_of(out.begin(), out.end(),
                       [&](const ENetAddress& b) { return sameAddress(a, b); }))
        out.push_back(a);
    }
  };
  if (s.broadcastAuto) {
    for (uint32_t b : pickBroadcastAddresses(listInterfaceAddresses())) add(htonl(b), 0);
  } else {
    size_t pos = 0;
    while (pos <= s.broadcastList.size()) {
      size_t comma = s.broadcastList.find(',', pos);
      if (comma == std::string::npos) comma = s.broadcastList.size();
      std::string host;
      uint16_t port = 0;
      in_addr a;
      if (splitHostPort(s.broadcastList.substr(pos, comma - pos), &host, &port) &&
          inet_pton(AF_INET, host.c_str(), &a) == 1)
        add(a.s_addr, port);
      pos = comma + 1;
    }
  }
  std::string host;
  uint16_t port = 0;
  if (!s.hostAddress.empty() && splitHostPort(s.hostAddress, &host, &port))
    for (uint32_t a : resolve(host)) add(a, port);
  // Sessions hosted on this machine are found even with no network up at all: loopback
  // never leaves the machine.
  add(htonl(INADDR_LOOPBACK), 0);
  return out;
}

// The nonce of a request to `to`: the cookie of the latest answer this machine had from
// there in its top half, when there is one, which shows that host that this machine
// receives at its address; the rest of it is the nonce's own.
uint64_t Session::shownNonceLocked(uint64_t nonce, const ENetAddress& to) const {
  for (auto f = sessions_.rbegin(); f != sessions_.rend(); ++f)
    if (sameAddress(f->address, to) && f->cookie) return uint64_t(f->cookie) << 32 | uint32_t(nonce);
  return nonce;
}

// An enumeration request to every target, and to the hosts of this application's sessions
// found before elsewhere (by broadcast), each with the nonce shown to that address; every
// nonce used is registered for `collector` and added to `nonces`.
void Session::sweepEnumLocked(const std::vector<ENetAddress>& targets, EnumCollector* collector,
                              uint64_t nonce, std::vector<uint64_t>* nonces) {
  auto send = [&](const ENetAddress& to) {
    const uint64_t n = shownNonceLocked(nonce, to);
    if (std::find(nonces->begin(), nonces->end(), n) == nonces->end()) nonces->push_back(n);
    enumCollectors_[n] = collector;
    sendRawLocked(to, encodeEnumRequest(collector->application, n));
  };
  for (const ENetAddress& t : targets) send(t);
  size_t known = 0;
  for (auto f = sessions_.rbegin(); f != sessions_.rend() && known < kMaxShownHosts; ++f) {
    if (f->application != collector->application || !f->cookie ||
        std::any_of(targets.begin(), targets.end(),
                    [&](const ENetAddress& t) { return sameAddress(t, f->address); }))
      continue;
    ++known;
    send(f->address);
  }
}

void Session::forgetNoncesLocked(const std::vector<uint64_t>& nonces) {
  for (uint64_t n : nonces) enumCollectors_.erase(n);
}

const Session::Found* Session::findSessionLocked(const GUID& instance) const {
  for (const Found& f : sessions_)
    if (f.instance == instance) return &f;
  return nullptr;
}

// An answer goes out only within its asker's budgets: its address's and its /24's. Both
// tables are bounded; a flood from many sources evicts only entries of the longest
// silent, and since no answer is larger than its request, a flood gets back at most what
// it sent, and no one target or subnet more than its budget. An asker that has shown it
// receives at its address (the nonce carries the cookie of an earlier answer to it, or it
// is linked here) answers to a budget of its own instead, which spoofed requests, not
// knowing the cookie, cannot spend.
bool Session::answerAllowedLocked(const ENetAddress& from, uint64_t nonce, uint64_t now) {
  const bool linked = std::any_of(links_.begin(), links_.end(), [&](const auto& l) {
    return l.second.connected && sameAddress(l.first->address, from);
  });
  if (linked || cookieValid(uint32_t(nonce >> 32), from))
    return shownLimiter_.allow(from.host, now);
  const uint32_t prefix = ntohl(from.host) & 0xFFFFFF00u;
  // A source over its own budget spends nothing of its neighbours'.
  return answerLimiter_.allow(from.host, now) && answerPrefixLimiter_.allow(prefix, now);
}

void Session::handleOobLocked(const uint8_t* data, size_t size, const ENetAddress& from) {
  if (isResumeKind(data, size)) {
    handleResumeLocked(data, size, from);
    return;
  }
  OobDatagram d;
  if (!decodeOob(data, size, &d)) return;
  const uint64_t now = nowMs();
  switch (d.kind) {
    case kOobEnumRequest: {
      if (phase_ != Phase::Open || !isHost_ || d.application != application_) return;
      if (!answerAllowedLocked(from, d.nonce, now)) return;
      const std::vector<uint8_t> reply = encodeEnumReply(
          d.nonce, instance_, sessionFlags_, maxPlayers_, uint32_t(activePlayersLocked()),
          cookieFor(from, now / kCookieBucketMs), sessionName_);
      if (reply.size() <= size) sendRawLocked(from, reply);
      return;
    }
    case kOobEnumReply: {
      auto it = enumCollectors_.find(d.nonce);
      if (it == enumCollectors_.end()) return;
      Found f;
      f.instance = d.instance;
      f.application = it->second->application;
      f.address = from;
      f.flags = d.flags;
      f.maxPlayers = d.maxPlayers;
      f.current = d.currentPlayers;
      f.cookie = d.cookie;
      f.name = d.name;
      it->second->fresh.push_back(f);
      auto known = std::find_if(sessions_.begin(), sessions_.end(),
                                [&](const Found& s) { return s.instance == f.instance; });
      if (known != sessions_.end()) sessions_.erase(known);
      if (sessions_.size() >= kMaxKnownSessions) sessions_.erase(sessions_.begin());
      sessions_.push_back(f);
      return;
    }
    case kOobPlayersRequest: {
      if (phase_ != Phase::Open || !isHost_ || d.instance != instance_) return;
      if (!answerAllowedLocked(from, d.nonce, now)) return;
      std::vector<OobDatagram::Entry> all;
      for (const auto& [id, p] : players_)
        if (!p.gone) all.push_back({id, p.name});
      if (d.first > all.size()) return;
      const std::vector<uint8_t> reply = encodePlayersReply(d.nonce, instance_, all, d.first, size);
      if (reply.size() <= size) sendRawLocked(from, reply);
      return;
    }
    case kOobPlayersReply: {
      auto it = playersCollectors_.find(d.nonce);
      if (it == playersCollectors_.end()) return;
      PlayersCollector& c = *it->second;
      if (!sameAddress(c.from, from) || c.instance != d.instance || c.answered) return;
      c.answered = true;
      c.total = d.total;
      c.first = d.first;
      c.entries = std::move(d.entries);
      return;
    }
    case kOobPunch:
      // It has opened this machine's router on its way. A joiner still dialling its
      // sender learns where that sender's router put it (another port of the address it
      // dials, never another address) and dials there once.
      if (phase_ == Phase::Joining && join_.stage == JoinAttempt::Dialing && d.to == selfNode_)
        punchedFromLocked(d.from, from);
      return;
    default:
      return;
  }
}

HRESULT Session::EnumSessions(DPSESSIONDESC2* desc, DWORD timeout,
                              LPDPENUMSESSIONSCALLBACK2 callback, void* context, DWORD flags) {
  if (!desc || !callback || desc->dwSize != sizeof(DPSESSIONDESC2)) return DPERR_INVALIDPARAMS;
  if (flags & ~(DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ALL)) return DPERR_INVALIDFLAGS;
  // The provider asks for the host's address first, once for this object.
  if (!AskHostAddressOnce(&hostAddressAsked_)) return DPERR_USERCANCEL;
  const GUID application = desc->guidApplication;
  const bool all = flags & DPENUMSESSIONS_ALL;
  std::vector<ENetAddress> targets = enumTargets();
  std::vector<uint32_t> typed = typedHosts(providerSettings().hostAddress);
  // The home network's id is read at the join; the router's address is learnt meanwhile.
  if (providerSettings().portMapping) nudgeGateway();
  std::unique_lock<std::mutex> lock(mutex_);
  if (!ensureSocketLocked()) return DPERR_GENERIC;
  bool mayAskAgain = true;  // after the first search of each address typed
  bool searchingAgain = false;
  std::vector<GUID> reported;
  for (;;) {
    const DWORD span = timeout ? timeout : kDefaultEnumMs;
    EnumCollector collector;
    collector.application = application;
    const uint64_t nonce = randomNonce();
    std::vector<uint64_t> nonces;
    // A search again at a new address goes on with the same listing.
    if (!searchingAgain) reported.clear();
    searchingAgain = false;
    bool typedAnswered = false;
    const uint64_t start = nowMs();
    const uint64_t end = start + span;
    int sweeps = 0;
    bool stopped = false;
    for (;;) {
      const uint64_t now = nowMs();
      // Three sweeps spread over the time, so that one lost datagram loses no session.
      if (sweeps < 3 && now >= start + uint64_t(sweeps) * span / 3) {
        sweepEnumLocked(targets, &collector, nonce, &nonces);
        ++sweeps;
      }
      if (!collector.fresh.empty()) {
        std::vector<Found> fresh;
        fresh.swap(collector.fresh);
        lock.unlock();
        for (const Found& f : fresh) {
          if (std::find(typed.begin(), typed.end(), f.address.host) != typed.end())
            typedAnswered = true;
          if (std::find(reported.begin(), reported.end(), f.instance) != reported.end()) continue;
          reported.push_back(f.instance);
          const bool full = f.maxPlayers && f.current >= f.maxPlayers;
          if (!all && (full || (f.flags & DPSESSION_NEWPLAYERSDISABLED))) continue;
          std::string name = f.name;
          DPSESSIONDESC2 d{};
          d.dwSize = sizeof d;
          d.dwFlags = f.flags;
          d.guidInstance = f.instance;
          d.guidApplication = application;
          d.dwMaxPlayers = f.maxPlayers;
          d.dwCurrentPlayers = f.current;
          d.lpszSessionNameA = name.data();
          DWORD t = span;
          if (!callback(&d, &t, 0, context)) {
            stopped = true;
            break;
          }
        }
        lock.lock();
        if (stopped) break;
        continue;
      }
      if (now >= end) break;
      changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    forgetNoncesLocked(nonces);
    if (stopped) return DP_OK;
    lock.unlock();
    // No game answered at the address the player typed: the prompt comes back and says
    // so, and a new answer is searched at once. The local network alone (no address)
    // finding nothing is no news.
    const ProviderSettings s = providerSettings();
    if (mayAskAgain && !typedAnswered && !s.hostAddress.empty()) {
      const PromptAgain again = AskHostAddressAgain(s.hostAddress, s.portFirst);
      if (again == PromptAgain::Cancelled) return DPERR_USERCANCEL;
      if (again == PromptAgain::Answered) {
        targets = enumTargets();
        typed = typedHosts(providerSettings().hostAddress);
        searchingAgain = true;
        lock.lock();
        continue;
      }
    }
    mayAskAgain = false;
    // The last report carries an empty description rather than none.
    DPSESSIONDESC2 empty{};
    empty.dwSize = sizeof empty;
    DWORD t = span;
    if (!callback(&empty, &t, DPESC_TIMEDOUT, context)) return DP_OK;
    timeout = t;
    lock.lock();
  }
}

bool Session::refreshCookieLocked(std::unique_lock<std::mutex>& lock, const Found& cached,
                                  const std::vector<ENetAddress>& targets, Found* out) {
  EnumCollector collector;
  collector.application = cached.application;
  const uint64_t nonce = randomNonce();
  std::vector<uint64_t> nonces = {shownNonceLocked(nonce, cached.address)};
  enumCollectors_[nonces[0]] = &collector;
  const std::vector<uint8_t> request = encodeEnumRequest(cached.application, nonces[0]);
  bool found = false;
  const uint64_t start = nowMs();
  // First where the session was seen; then, as its host may have changed, everywhere.
  static const uint64_t kSchedule[] = {0, 250, 500, 750, 1000, 1333, 1666};
  size_t step = 0;
  while (!found && nowMs() < start + 2000) {
    while (step < 7 && nowMs() >= start + kSchedule[step]) {
      if (step < 4)
        sendRawLocked(cached.address, request);
      else
        sweepEnumLocked(targets, &collector, nonce, &nonces);
      ++step;
    }
    for (const Found& f : collector.fresh)
      if (f.instance == cached.instance) {
        *out = f;
        found = true;
      }
    collector.fresh.clear();
    if (!found) changed_.wait_for(lock, std::chrono::milliseconds(10));
  }
  forgetNoncesLocked(nonces);
  return found;
}

HRESULT Session::enumSessionPlayers(const GUID& instance, LPDPENUMPLAYERSCALLBACK2 callback,
                                    void* context) {
  std::vector<OobDatagram::Entry> got;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ensureSocketLocked()) return DPERR_GENERIC;
    const Found* cached = findSessionLocked(instance);
    if (!cached) return DPERR_NOSESSIONS;
    const ENetAddress address = cached->address;
    bool answered = false;
    uint16_t first = 0;
    for (int round = 0; round < 256; ++round) {
      PlayersCollector c;
      c.from = address;
      c.instance = instance;
      const uint64_t nonce = shownNonceLocked(randomNonce(), address);
      playersCollectors_[nonce] = &c;
      const std::vector<uint8_t> request = encodePlayersRequest(instance, nonce, first);
      for (int attempt = 0; attempt < 4 && !c.answered; ++attempt) {
        sendRawLocked(address, request);
        const uint64_t until = nowMs() + 250;
        while (!c.answered && nowMs() < until)
          changed_.wait_for(lock, std::chrono::milliseconds(10));
      }
      playersCollectors_.erase(nonce);
      if (!c.answered || c.first != first) break;
      answered = true;
      got.insert(got.end(), c.entries.begin(), c.entries.end());
      first = uint16_t(first + c.entries.size());
      if (first >= c.total || c.entries.empty()) break;
    }
    if (!answered) return DPERR_NOCONNECTION;
  }
  for (OobDatagram::Entry& e : got) {
    DPNAME name{};
    name.dwSize = sizeof name;
    name.lpszShortNameA = e.name.data();
    if (!callback(e.id, DPPLAYERTYPE_PLAYER, &name, DPENUMPLAYERS_REMOTE, context)) break;
  }
  return DP_OK;
}

}  // namespace dplay
