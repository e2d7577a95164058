// A crowd of joiners from a hostile machine of the LAN with many addresses, each with its
// address's cookie, none of which ever says "joined", in the forms that once pushed every
// honest newcomer out of line: many fresh addresses, and a few addresses each within its
// rate limit. The newcomer, from another network, keeps its place and joins.
#include <atomic>
#include <map>
#include <memory>

#include "tests/session/hostile.h"

namespace {

using namespace hostile;

class Crowd {
 public:
  // A new connection every 1/perSecond s, from each of `addresses` in turn.
  Crowd(uint16_t port, const std::vector<uint32_t>& addresses, double perSecond)
      : target_{htonl(INADDR_LOOPBACK), port}, perSecond_(perSecond) {
    for (uint32_t a : addresses) {
      Source s;
      s.host = makeHandHost(16, a);
      s.host->intercept = [](ENetHost* h, ENetEvent*) -> int {
        if (!hasOobMark(h->receivedData, h->receivedDataLength)) return 0;
        OobDatagram d;
        if (decodeOob(h->receivedData, h->receivedDataLength, &d) && d.kind == kOobEnumReply)
          cookies_[h] = d.cookie;
        return 1;
      };
      sources_.push_back(s);
    }
  }
  ~Crowd() {
    stop();
    for (Source& s : sources_) enet_host_destroy(s.host);
  }
  void start(const GUID& instance) {
    instance_ = instance;
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  size_t dialled() const { return dialled_; }
  size_t connected() const { return connected_; }

 private:
  struct Source {
    ENetHost* host;
    std::deque<ENetPeer*> peers;  // oldest first
  };
  void run() {
    for (Source& s : sources_) sendDatagram(s.host, target_, encodeEnumRequest(kApp, 3));
    const auto begin = Clock::now();
    size_t next = 0;
    while (running_) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
      for (size_t due = size_t(elapsed * perSecond_); dialled_ < due; ++next) {
        Source& s = sources_[next % sources_.size()];
        auto c = cookies_.find(s.host);
        if (c == cookies_.end()) {
          if (next > dialled_ + 4 * sources_.size()) break;  // answers still on their way
          continue;
        }
        if (s.peers.size() >= 15) {
          enet_peer_reset(s.peers.front());
          s.peers.pop_front();
        }
        ENetPeer* p = enet_host_connect(s.host, &target_, kChannelCount, c->second);
        if (!p) break;
        keys_.remember(p->connectID, c->second);
        s.peers.push_back(p);
        ++dialled_;
      }
      for (Source& s : sources_) {
        ENetEvent ev;
        while (enet_host_service(s.host, &ev, 0) > 0) {
          if (ev.type == ENET_EVENT_TYPE_CONNECT) {
            ++connected_;
            queueReliable(ev.peer, encodeJoinRequest(kApp, instance_));
          } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(ev.packet);
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ENetAddress target_;
  double perSecond_;
  GUID instance_{};
  std::vector<Source> sources_;
  TaughtLinkKeys keys_;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::atomic<size_t> dialled_{0}, connected_{0};
  static inline std::map<ENetHost*, uint32_t> cookies_;
};

class CrowdTest : public HostAndGuest {
 protected:
  CrowdTest() : HostAndGuest(43720) {}

  // A crowd from `addresses` addresses of 127.0.20.0/24, 40 joiners a second in all, fills
  // the line; one of them is let in and holds its turn while the newcomer, from another
  // network, waits in line behind it, and the crowd goes on arriving.
  void newcomerJoinsDespite(size_t addresses) {
    std::vector<uint32_t> from;
    for (uint32_t i = 0; i < addresses; ++i) from.push_back(0x7F001401 + i);
    Crowd crowd(port_, from, 40);
    crowd.start(instance_);
    while (crowd.connected() < 16) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    OwnedPlay newcomer(makePlay());
    const auto start = Clock::now();
    GUID instance{};
    ASSERT_TRUE(findSession(newcomer.get(), &instance));
    DPSESSIONDESC2 j = describe();
    j.guidInstance = instance;
    const HRESULT hr = newcomer->Open(&j, DPOPEN_JOIN);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    crowd.stop();
    std::printf("%zu addresses: %zu dialled, %zu connected; the newcomer's join %s after %.2f s\n",
                addresses, crowd.dialled(), crowd.connected(), hr == DP_OK ? "succeeded" : "failed",
                took);
    EXPECT_EQ(hr, DP_OK);
    EXPECT_LE(took, 4.0);
  }
};

TEST_F(CrowdTest, EightyFreshAddressesCannotPushANewcomerOutOfLine) {
  newcomerJoinsDespite(80);
}

TEST_F(CrowdTest, EightAddressesWithinTheirRateCannotPushANewcomerOutOfLine) {
  newcomerJoinsDespite(8);
}

}  // namespace
