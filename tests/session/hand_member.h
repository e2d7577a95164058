// A member made by hand for the session tests among real processes of the test peer: a
// machine of this process that joins through ENet and the wire format as an honest one
// would, and that a test then makes lie, fall silent or move.
#pragma once

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dplay/nat/punch.h"
#include "platform/dplay/wire/format.h"
#include "platform/dplay/wire/gate.h"
#include "tests/session/hostile.h"

namespace hostile {

// A member by hand: finds the session on a range of ports, joins it, dials the members
// with their tokens, answers calls and acknowledges new players, as an honest member
// would. It never answers the host's "are you there".
class HandMember : public PumpsUntil<HandMember> {
 public:
  HandMember() {
    host_ = makeHandHost(8);
    host_->intercept = [](ENetHost* h, ENetEvent*) { return current_->intercept(h); };
  }
  ~HandMember() { enet_host_destroy(host_); }

  bool join(uint16_t firstPort, uint16_t ports, const char* name) {
    current_ = this;
    const std::vector<uint8_t> ask = encodeEnumRequest(kApp, 0x5EED);
    for (uint16_t p = firstPort; p < firstPort + ports; ++p)
      sendDatagram(host_, {htonl(INADDR_LOOPBACK), p}, ask);
    OobDatagram reply;
    if (!pumpUntil(
            [&] {
              for (const auto& [bytes, from] : oob_)
                if (decodeOob(bytes.data(), bytes.size(), &reply) && reply.kind == kOobEnumReply) {
                  hostAddress_ = from;
                  return true;
                }
              return false;
            },
            3000))
      return false;
    cookie_ = reply.cookie;
    hostPeer_ = dial(hostAddress_, cookie_);
    if (!pumpUntil([&] { return connected_.count(hostPeer_) > 0; }, 5000)) return false;
    send(hostPeer_, encodeJoinRequest(kApp, reply.instance, lan_.host, lan_.port));
    LinkMessage accept;
    if (!pumpUntil([&] { return first(kMsgJoinAccept, &accept); }, 5000)) return false;
    node_ = accept.node;
    if (!pumpUntil([&] { return count(kMsgMember) >= accept.memberCount; }, 5000)) return false;
    for (const auto& [peer, bytes] : got_) {
      LinkMessage m;
      if (decodeLink(bytes.data(), bytes.size(), &m) && m.kind == kMsgMember)
        members_[m.node] = dial({m.address, m.port}, m.token);
    }
    if (!pumpUntil(
            [&] {
              for (const auto& [n, p] : members_)
                if (!connected_.count(p)) return false;
              return true;
            },
            5000))
      return false;
    send(hostPeer_, encodeBare(kMsgJoined));
    send(hostPeer_, encodeCreatePlayer(1, name));
    LinkMessage ready;
    if (!pumpUntil([&] { return first(kMsgPlayerReady, &ready); }, 8000)) return false;
    player_ = ready.player;
    return player_ != 0;
  }

  void pump(int ms) {
    current_ = this;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
      ENetEvent ev;
      while (enet_host_service(host_, &ev, 2) > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) {
          connected_.insert(ev.peer);
          if (ev.peer != hostPeer_ &&
              std::none_of(members_.begin(), members_.end(),
                           [&](const auto& m) { return m.second == ev.peer; }))
            callers_.push_back(ev.peer);
        } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
          closed_[ev.peer] = ev.data;
        } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          std::vector<uint8_t> bytes(ev.packet->data, ev.packet->data + ev.packet->dataLength);
          enet_packet_destroy(ev.packet);
          LinkMessage m;
          if (!decodeLink(bytes.data(), bytes.size(), &m)) continue;
          if (m.kind == kMsgGame) {
            ++games_[ev.peer];
            continue;
          }
          if (m.kind == kMsgPlayerAdded) send(ev.peer, encodeIdMessage(kMsgPlayerKnown, m.player));
          got_.emplace_back(ev.peer, std::move(bytes));
        }
      }
    } while (Clock::now() < until);
  }
  void send(ENetPeer* to, const std::vector<uint8_t>& b) { queueReliable(to, b); }
  size_t count(uint8_t kind) const {
    size_t n = 0;
    for (const auto& [peer, bytes] : got_) n += !bytes.empty() && bytes[0] == kind;
    return n;
  }
  bool first(uint8_t kind, LinkMessage* out) const {
    for (const auto& [peer, bytes] : got_)
      if (decodeLink(bytes.data(), bytes.size(), out) && out->kind == kind) return true;
    return false;
  }

  ENetHost* host_ = nullptr;
  ENetPeer* hostPeer_ = nullptr;
  ENetAddress hostAddress_{};
  uint32_t cookie_ = 0;
  DPID node_ = 0, player_ = 0;
  std::map<DPID, ENetPeer*> members_;  // dialled when joining, by node id
  std::vector<ENetPeer*> callers_;     // machines that dialled this one
  std::vector<uint32_t> callIds_;      // the connect ids they chose
  std::set<ENetPeer*> connected_;
  std::map<ENetPeer*, uint32_t> closed_;  // links ENet reported gone, with the data
  std::map<ENetPeer*, size_t> games_;     // game messages received on each link
  Endpoint lan_{};             // the LAN address it reports when it joins
  bool refusesCalls_ = false;  // drops every connection request made to it
  std::vector<std::pair<std::vector<uint8_t>, ENetAddress>> oob_;  // datagrams outside links

 private:
  ENetPeer* dial(const ENetAddress& to, uint32_t data) {
    ENetPeer* p = enet_host_connect(host_, &to, kChannelCount, data);
    keys_.remember(p->connectID, data);
    return p;
  }
  int intercept(ENetHost* h) {
    const uint8_t* d = h->receivedData;
    const size_t n = h->receivedDataLength;
    if (hasOobMark(d, n)) {
      oob_.emplace_back(std::vector<uint8_t>(d, d + n), h->receivedAddress);
      return 1;
    }
    uint32_t data = 0, id = 0;
    const bool call = inspectEnetDatagram(d, n, &data, &id) == EnetKind::Connect;
    if (call && refusesCalls_) return 1;
    if (call && std::find(callIds_.begin(), callIds_.end(), id) == callIds_.end()) {
      // A joiner calling with its token: the link is keyed as the layer keys it.
      callIds_.push_back(id);
      keys_.remember(id, data);
    }
    return 0;
  }

  std::vector<std::pair<ENetPeer*, std::vector<uint8_t>>> got_;
  TaughtLinkKeys keys_;
  static inline thread_local HandMember* current_ = nullptr;
};

// Keeps a hand member answering on a thread of its own while it lives.
class Pumping {
 public:
  explicit Pumping(HandMember& m)
      : thread_([this, &m] { m.pumpUntil([this] { return done_.load(); }, 120000); }) {}
  ~Pumping() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace hostile
