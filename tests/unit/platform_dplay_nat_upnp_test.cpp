// UPnP against IGDs of our own on loopback addresses: only the gateway's answers count,
// every exchange ends within its bound, a port another machine holds is passed over for
// the next, and a forwarding is deleted only when it points at this machine. Also which gateway the routing table names. Nothing leaves loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/nat/gateway.h"
#include "platform/dplay/nat/portmap.h"

namespace {

// The address is in network byte order, as sockets take it. Text that does not parse gives 0,
// because inet_pton then leaves the zeroed struct alone.
uint32_t ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

std::string dotted(uint32_t a) {
  char t[INET_ADDRSTRLEN];
  in_addr x{};
  x.s_addr = a;
  return inet_ntop(AF_INET, &x, t, sizeof t);
}

// Takes the first `open` and the first `close` after it: "<a>5</a>" between "<a>" and "<" gives
// "5". A missing marker and an empty value both give "", which callers cannot tell apart.
std::string between(const std::string& s, const std::string& open, const std::string& close) {
  const size_t a = s.find(open);
  if (a == std::string::npos) return "";
  const size_t b = s.find(close, a + open.size());
  return b == std::string::npos ? "" : s.substr(a + open.size(), b - a - open.size());
}

// An IGD on 127.89.x.y: SSDP on port 1900, its description and control on an HTTP port.
class FakeIgd {
 public:
  // The defaults make a well-behaved gateway, and a test names only the fields in which its device
  // differs. A device given as `first` must outlive this one, whose thread calls it.
  struct Script {
    const char* external = "203.0.113.5";
    std::string location = "";  // what its SSDP answer names; "" its own description
    std::string control = "";   // its description's control address; "" its own
    const char* listed = "";  // the client its port list names; "" the one added
    const char* lease = "";   // the lease its list names; "" the one asked
    bool permanentOnly = false;
    int taken = 0;  // ports from 47624 up that it forwards to another machine
    int dribbleMs = 0;  // sends its description one byte each this often
    FakeIgd* first = nullptr;  // a device that answers each search before this one
  };
  // Binds both sockets before the thread starts, since serve() and url() read the descriptors,
  // address and port without a lock.
  explicit FakeIgd(Script script) : s_(std::move(script)) {
    std::random_device rd;
    // SSDP's port is fixed, so devices that run side by side need different addresses. A random
    // one is tried until port 1900 can be bound there, at most 20 times.
    for (int tries = 0; tries < 20 && udp_ < 0; ++tries) {
      const std::string a = "127.89." + std::to_string(rd() % 250 + 1) + "." +
                            std::to_string(rd() % 250 + 1);
      address_ = ip(a.c_str());
      udp_ = bound(SOCK_DGRAM, 1900);
    }
    // Port 0 lets the kernel choose a free port; getsockname below finds out which, for url().
    tcp_ = bound(SOCK_STREAM, 0);
    listen(tcp_, 8);
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(tcp_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread must have ended before the sockets close, or it could poll a descriptor number that
  // something else has since been given.
  ~FakeIgd() {
    stop_ = true;
    thread_.join();
    close(udp_);
    close(tcp_);
  }
  uint32_t address() const { return address_; }
  std::string url(const char* path) const {
    return "http://" + dotted(address_) + ":" + std::to_string(port_) + path;
  }
  // Returns a copy made under the lock, because the serving thread may be appending while a test
  // compares.
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  // Answers a search from `to` as this device would.
  void answerSearch(const sockaddr_in& to) {
    // The answer leaves from this device's own socket, even when another device's thread makes the
    // call, so the sender address the client sees is this device's. LOCATION may name a different
    // host, which is how a script separates the two.
    const std::string answer = "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                               "LOCATION: " + (s_.location.empty() ? url("/desc.xml") : s_.location) +
                               "\r\n\r\n";
    sendto(udp_, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  // Binds to address_, which must be set first. On failure it closes the socket and returns -1,
  // which keeps the constructor's loop trying.
  int bound(int type, uint16_t port) {
    const int fd = socket(AF_INET, type, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address_;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  void say(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(what);
  }
  // One thread does everything in turn: while a connection is being answered, searches and further
  // connections wait. The 20 ms poll limits how long an idle device takes to notice stop_.
  void serve() {
    while (!stop_) {
      pollfd p[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      if (p[0].revents & POLLIN) {
        char in[1500];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = recvfrom(udp_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &size);
        // rfind with position 0 matches only at the start, so other datagrams get no answer.
        if (n > 0 && std::string(in, size_t(n)).rfind("M-SEARCH", 0) == 0) {
          if (s_.first) s_.first->answerSearch(from);
          answerSearch(from);
        }
      }
      if (p[1].revents & POLLIN) {
        const int c = accept(tcp_, nullptr, nullptr);
        if (c >= 0) {
          http(c);
          close(c);
        }
      }
    }
  }
  // Reads one request, answers it and leaves closing to serve(). A client that hangs up, or sends
  // nothing for 2 s, gets no answer.
  void http(int c) {
    std::string in;
    char b[4096];
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) return;
      const ssize_t n = recv(c, b, sizeof b, 0);
      if (n <= 0) return;
      in.append(b, size_t(n));
      const size_t head = in.find("\r\n\r\n");
      if (head == std::string::npos) continue;
      // A request without Content-Length, such as a GET, gives "" and so 0, and is complete at the
      // blank line. With the blank line at 100 and a length of 20, reading goes on until 124 bytes
      // are there.
      const std::string length = between(in, "Content-Length: ", "\r\n");
      if (in.size() >= head + 4 + size_t(atoi(length.c_str()))) break;
    }
    std::string body;
    int status = 200;
    if (in.rfind("GET /desc.xml", 0) == 0) {
      // The WANIPConnection service sits three devices deep, as in a real IGD, so the client has
      // to find it through the nesting. Only the control address varies.
      const std::string control = s_.control.empty() ? url("/ctl") : s_.control;
      body = "<?xml version=\"1.0\"?><root><device><deviceType>urn:schemas-upnp-org:device:"
             "InternetGatewayDevice:1</deviceType><deviceList><device><deviceType>urn:schemas-"
             "upnp-org:device:WANDevice:1</deviceType><deviceList><device><deviceType>urn:"
             "schemas-upnp-org:device:WANConnectionDevice:1</deviceType><serviceList><service>"
             "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
             "<controlURL>" + control + "</controlURL></service></serviceList></device>"
             "</deviceList></device></deviceList></device></root>";
      say("describe");
    } else {
      // The action's name stands between the # and the closing quote of the SOAPAction header.
      // Ports and leases stay text, so they can be listed back just as they came.
      const std::string action = between(in, "#", "\"");
      const std::string external = between(in, "<NewExternalPort>", "<");
      std::string reply;
      int error = 0;
      if (action == "GetExternalIPAddress") {
        reply = std::string("<NewExternalIPAddress>") + s_.external + "</NewExternalIPAddress>";
      } else if (action == "AddPortMapping") {
        const std::string lease = between(in, "<NewLeaseDuration>", "<");
        const std::string internal = between(in, "<NewInternalPort>", "<");
        // Logged before the request is judged, so refused attempts show as well. The port appears
        // only where it differs from the internal one: "add 3600" for 47624 to itself, "add 3600
        // at 47625" for the next.
        say("add " + lease + (external == internal ? "" : " at " + external));
        // With taken = 3, ports 47624 to 47626 are refused and 47627 is free. A held port is
        // refused whatever the lease; a lease other than 0 matters only after that.
        if (atoi(external.c_str()) >= 47624 && atoi(external.c_str()) < 47624 + s_.taken)
          error = 718;
        else if (s_.permanentOnly && lease != "0")
          error = 725;
        else
          table_[external] = {between(in, "<NewInternalClient>", "<"), internal, lease};
      } else if (action == "GetSpecificPortMappingEntry") {
        auto it = table_.find(external);
        if (it == table_.end()) {
          error = 714;  // NoSuchEntryInArray
        } else {
          // A script can make the list contradict what was added, such as another client or a
          // shorter lease, so a client that trusts the add alone gives a wrong result.
          reply = "<NewInternalPort>" + it->second.internal + "</NewInternalPort>" +
                  "<NewInternalClient>" + (*s_.listed ? s_.listed : it->second.client.c_str()) +
                  "</NewInternalClient><NewLeaseDuration>" +
                  (*s_.lease ? s_.lease : it->second.lease) + "</NewLeaseDuration>";
        }
      } else if (action == "DeletePortMapping") {
        auto it = table_.find(external);
        // Runs before the erase because it reads the entry's internal port. Deleting a port that
        // is not there is logged as a plain "delete" and still succeeds.
        say("delete" + (it != table_.end() && it->second.internal != external ? " at " + external
                                                                               : std::string()));
        if (it != table_.end()) table_.erase(it);
      }
      // UPnP reports a refused action as HTTP 500 with the error code inside a SOAP fault, so the
      // client has to read the body of a failed response too.
      if (error) status = 500;
      body = status == 200
                 ? "<s:Envelope><s:Body><u:" + action + "Response>" + reply + "</u:" + action +
                       "Response></s:Body></s:Envelope>"
                 : "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>" +
                       std::to_string(error) +
                       "</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
    }
    const std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    // Only the description dribbles. Checking stop_ for each byte lets the destructor's join
    // return within about one pause instead of after the whole response.
    if (s_.dribbleMs && in.rfind("GET", 0) == 0) {
      for (size_t i = 0; i < out.size() && !stop_; ++i) {
        // A client that gave up has closed its end; without MSG_NOSIGNAL the SIGPIPE would end the
        // whole test program.
        send(c, out.data() + i, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(s_.dribbleMs));
      }
      return;
    }
    send(c, out.data(), out.size(), MSG_NOSIGNAL);
  }

  Script s_;
  uint32_t address_ = 0;
  int udp_ = -1, tcp_ = -1;
  uint16_t port_ = 0;
  struct Forwarding {
    std::string client, internal, lease;
  };
  // Touched by the serving thread alone, so it needs no lock; mutex_ guards log_, which tests read
  // from their own thread.
  std::map<std::string, Forwarding> table_;  // by external port
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::thread thread_;
};

TEST(PlatformDplayUpnp, OnlyTheGatewaysAnswersCountAndOnlyThisMachinesMappingIsDeleted) {
  FakeIgd impostor({"198.51.100.66"});
  // The nine ports tried when each is held: 47624, logged without a port, then 47625 to 47632.
  // This matches taken = 9 below.
  std::vector<std::string> allAsked = {"describe", "add 3600"};
  for (int p = 47625; p <= 47632; ++p) allAsked.push_back("add 3600 at " + std::to_string(p));
  struct Case {
    const char* what;
    FakeIgd::Script script;
    bool mapped;
    uint32_t lease;
    std::vector<std::string> log;  // the gateway's, through the mapping and its removal
    uint16_t external = 47624;
    bool removedByAnother = false;  // the removal is a later run's, which knows no port
  };
  // Where the gateway accepts only lease 0, the refused "add 3600" is followed by "add 0" and the
  // lease reads 0. Where it lists 600, that figure counts and not the 3600 asked for. Where its
  // list names another machine, no delete may follow.
  const Case cases[] = {
      {"the gateway alone", {}, true, 3600, {"describe", "add 3600", "delete"}},
      {"another device answers the search first", {.first = &impostor}, true, 3600,
       {"describe", "add 3600", "delete"}},
      {"the gateway names another device's description", {.location = impostor.url("/desc.xml")},
       false, 0, {}},
      {"its description names another device's control", {.control = impostor.url("/ctl")},
       false, 0, {"describe", "describe"}},
      {"its list names another machine for the port", {.listed = "127.0.0.99"}, false, 0,
       {"describe", "add 3600"}},
      {"it keeps mappings only until removed", {.permanentOnly = true}, true, 0,
       {"describe", "add 3600", "add 0", "delete"}},
      {"it grants ten minutes", {.lease = "600"}, true, 600, {"describe", "add 3600", "delete"}},
      {"another machine holds the port", {.taken = 1}, true, 3600,
       {"describe", "add 3600", "add 3600 at 47625", "delete at 47625"}, 47625},
      {"and the next two", {.taken = 3}, true, 3600,
       {"describe", "add 3600", "add 3600 at 47625", "add 3600 at 47626", "add 3600 at 47627",
        "delete at 47627"},
       47627},
      {"a later run removes what an earlier one made on another port", {.taken = 1},
       true, 3600, {"describe", "add 3600", "add 3600 at 47625", "describe", "delete at 47625"},
       47625, true},
      {"every port it would take is held", {.taken = 9}, false, 0, allAsked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new gateway for each case starts with an empty table and log. The impostor is shared, and
    // its log must stay empty throughout.
    FakeIgd gateway(c.script);
    ASSERT_NE(gateway.address(), 0u);
    auto upnp = dplay::MakeUpnpProtocol(gateway.address(), gateway.address());
    dplay::RouterMapping m;
    EXPECT_EQ(upnp->map(47624, 3600, dplay::Bound::in(4000), &m), c.mapped);
    if (c.mapped) {
      EXPECT_EQ(m.publicAddress, ip("203.0.113.5"));
      EXPECT_EQ(m.publicPort, c.external);
      EXPECT_EQ(m.leaseSeconds, c.lease);
      EXPECT_EQ(m.lanAddress, ip("127.0.0.1"));
    }
    // A new object knows nothing of the port chosen before, so unmap has to fetch the description
    // again and find the forwarding on 47625 in the gateway's list.
    if (c.removedByAnother) upnp = dplay::MakeUpnpProtocol(gateway.address(), gateway.address());
    // Takes the internal port, even where the external one became 47627. It also runs after a
    // failed map, to show that nothing is deleted then.
    upnp->unmap(47624, dplay::Bound::in(2000));
    EXPECT_EQ(gateway.log(), c.log);
    EXPECT_TRUE(impostor.log().empty());
  }
}

TEST(PlatformDplayUpnp, ADribblingGatewayGetsNoMoreThanTheBound) {
  FakeIgd gateway({.dribbleMs = 100});
  auto upnp = dplay::MakeUpnpProtocol(gateway.address(), gateway.address());
  dplay::RouterMapping m;
  auto start = std::chrono::steady_clock::now();
  // A byte every 100 ms would keep satisfying a timeout on single reads, so only a limit on the
  // whole exchange ends this near 600 ms. The check allows 300 ms on top.
  EXPECT_FALSE(upnp->map(47624, 3600, dplay::Bound::in(600), &m));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // A cancel (the session ending) ends an exchange at once.
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  start = std::chrono::steady_clock::now();
  // The bound of 10 s cannot end this call in time for the 600 ms check; the cancel after 200 ms
  // has to.
  EXPECT_FALSE(upnp->map(47624, 3600, dplay::Bound::in(10000, &cancel), &m));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  // Needed before `cancel` goes out of scope, and because destroying a thread not yet joined ends
  // the program. The checks above are EXPECTs, so a failure still gets here.
  canceller.join();
}

TEST(PlatformDplayGateway, TheDefaultRoutesGatewayWithTheLowestMetric) {
  // The layout of Linux's /proc/net/route. Addresses are hex with the bytes reversed: 0101A8C0
  // reads C0 A8 01 01, which is 192.168.1.1.
  const std::string head =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct Case {
    const char* what;
    std::string table;
    const char* gateway;
  };
  // The lower metric stands second in its table, so taking the first default route would fail.
  // Flags 0003 mean up and through a gateway; 0002 lacks the up bit. The Z makes the gateway field
  // invalid hex, and that route is not used.
  const Case cases[] = {
      {"one default route",
       head + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
              "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       "192.168.1.1"},
      {"the lower metric wins",
       head + "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
              "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "192.168.1.1"},
      {"a route to a network is no default",
       head + "eth0\t0001A8C0\t0101A8C0\t0003\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", "0.0.0.0"},
      {"a default route that is down", head + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
       "0.0.0.0"},
      {"no header", "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "0.0.0.0"},
      {"a damaged field", head + "eth0\t00000000\t0101A8CZ\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "0.0.0.0"},
      {"nothing", "", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dotted(dplay::DefaultGatewayFromRouteTable(c.table)), c.gateway);
  }
}

}  // namespace
