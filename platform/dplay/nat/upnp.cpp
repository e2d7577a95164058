// UPnP IGD, asked of the default route's gateway only: SSDP discovery whose answers count
// only from the gateway's address and name a description there, the description parsed by
// libminiupnpc, then the WANIPConnection service's SOAP actions at a control address that
// is the gateway's too. Every exchange is cut to its Bound. When the router forwards the
// asked port to another machine already (the host of this home, say), the ports above it
// are asked in turn.
#include <arpa/inet.h>
#include <miniupnpc/igd_desc_parse.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpreplyparse.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/dplay/nat/http.h"
#include "platform/dplay/nat/portmap.h"

namespace dplay {
namespace {

constexpr int kDiscoverMs = 1500;
constexpr int kSearchRepeatMs = 500;
constexpr uint16_t kSsdpPort = 1900;
// UPnP's error for a router that keeps mappings only until they are removed.
constexpr int kOnlyPermanentLeases = 725;
// UPnP's error for an external port the router forwards to another machine.
constexpr int kConflictInMappingEntry = 718;
// How many ports above the asked one are tried when another machine holds it. Always the
// same ones, so that a removal finds what an earlier run made.
constexpr uint16_t kOtherPorts = 8;
constexpr const char* kDescription = "Quarbo";

// The LOCATION of an SSDP answer, or "".
std::string location(const char* data, size_t size) {
  const std::string text(data, size);
  if (text.compare(0, 12, "HTTP/1.1 200") != 0) return "";
  size_t at = 0;
  while ((at = text.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (strncasecmp(text.c_str() + at, "LOCATION:", 9) == 0) {
      size_t v = at + 9;
      while (v < text.size() && text[v] == ' ') ++v;
      const size_t eol = text.find("\r\n", v);
      return text.substr(v, eol == std::string::npos ? std::string::npos : eol - v);
    }
  }
  return "";
}

class Upnp final : public RouterProtocol {
 public:
  Upnp(uint32_t gateway, uint32_t ssdpTo, uint16_t ssdpPort)
      : gateway_(gateway), ssdpTo_(ssdpTo), ssdpPort_(ssdpPort) {}
  const char* name() const override { return "UPnP"; }

  bool map(uint16_t port, uint32_t lease, const Bound& bound, RouterMapping* out) override {
    if (!found_ && !discover(bound)) return false;
    Reply reply;
    if (!soap("GetExternalIPAddress", "", bound, &reply)) return false;
    in_addr a{};
    if (inet_pton(AF_INET, reply.value("NewExternalIPAddress").c_str(), &a) != 1) return false;
    RouterMapping m;
    m.publicAddress = a.s_addr;
    m.lanAddress = lan_;
    const std::string p = std::to_string(port);
    // The asked port, or the first above it that no other machine holds; a renewal asks
    // for the one it has first.
    auto known = mapped_.find(port);
    const int kept = known == mapped_.end() ? -1 : known->second;
    uint16_t external = port;
    bool permanent = false, made = false;
    for (int i = kept < 0 ? 0 : -1; i <= kOtherPorts && port + i <= 0xFFFF; ++i) {
      external = uint16_t(i < 0 ? kept : port + i);
      const std::string e = std::to_string(external);
      made = add(e, p, std::to_string(lease), bound, &reply);
      if (!made && reply.error == kOnlyPermanentLeases) {
        permanent = true;
        made = add(e, p, "0", bound, &reply);
      }
      if (made || reply.error != kConflictInMappingEntry) break;
    }
    if (!made) return false;
    // Believe the mapping once the router lists it for this machine and this port.
    Entry e;
    if (!entry(std::to_string(external), bound, &e) || e.client != lan_ || e.port != p) {
      removeOne(external, port, Bound::in(kDiscoverMs));
      return false;
    }
    mapped_[port] = external;
    m.publicPort = external;
    // The lease the router granted, as it lists it.
    const unsigned long left = std::strtoul(e.lease.c_str(), nullptr, 10);
    m.leaseSeconds = permanent ? 0 : (left > 0 && left <= lease ? uint32_t(left) : lease);
    *out = m;
    return true;
  }

  // Deletes the router's forwarding of `port` here only where it points at this machine:
  // at the external port it was mapped on, or, for one an earlier run made, at each port
  // that map() may have taken.
  void unmap(uint16_t port, const Bound& bound) override {
    if (!found_ && !discover(bound)) return;
    auto known = mapped_.find(port);
    if (known != mapped_.end()) {
      removeOne(known->second, port, bound);
      mapped_.erase(known);
      return;
    }
    for (uint16_t i = 0; i <= kOtherPorts && uint32_t(port) + i <= 0xFFFF && !bound.over(); ++i)
      removeOne(uint16_t(port + i), port, bound);
  }

  void forget() override { found_ = false; }

 private:
  struct Reply {
    int status = 0;
    int error = 0;  // UPnP's errorCode of a refusal
    std::string body;
    std::string value(const char* name) const {
      NameValueParserData data{};
      ParseNameValue(body.data(), int(body.size()), &data);
      const char* v = GetValueFromNameValueList(&data, name);
      std::string out = v ? v : "";
      ClearNameValueList(&data);
      return out;
    }
  };
  struct Entry {
    uint32_t client = 0;
    std::string port, lease;
  };

  bool discover(const Bound& outer) {
    if (gateway_ == 0) return false;  // no default route: no router to ask, no search sent
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    Bound bound = Bound::in(kDiscoverMs, outer.cancel);
    if (outer.until < bound.until) bound.until = outer.until;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(ssdpPort_);
    to.sin_addr.s_addr = ssdpTo_;
    const std::string search =
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
        "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n";
    std::string where;
    auto nextSearch = std::chrono::steady_clock::now();
    while (where.empty() && !bound.over()) {
      if (std::chrono::steady_clock::now() >= nextSearch) {
        sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        nextSearch += std::chrono::milliseconds(kSearchRepeatMs);
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, bound.sliceMs()) <= 0) continue;
      char data[1500];
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      const ssize_t n =
          recvfrom(fd, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
      // Any LAN device may answer; only the gateway's answer naming itself counts.
      if (n <= 0 || from.sin_addr.s_addr != gateway_) continue;
      HttpUrl url;
      const std::string l = location(data, size_t(n));
      if (ParseHttpUrl(l, &url) && url.host == gateway_) where = l;
    }
    close(fd);
    return !where.empty() && describe(where, outer);
  }

  // Reads the description at `where` and takes its WANIPConnection control address.
  bool describe(const std::string& where, const Bound& bound) {
    HttpUrl url;
    HttpAnswer answer;
    if (!ParseHttpUrl(where, &url) ||
        !HttpExchange(url, HttpHead("GET", url, "", 0), bound, &answer) || answer.status != 200 ||
        answer.local == 0)
      return false;
    IGDdatas data{};
    parserootdesc(answer.body.data(), int(answer.body.size()), &data);
    if (data.first.servicetype[0] == '\0' || data.first.controlurl[0] == '\0') return false;
    UPNPUrls urls{};
    GetUPNPUrls(&urls, &data, where.c_str(), 0);
    HttpUrl control;
    const bool ok = urls.controlURL && ParseHttpUrl(urls.controlURL, &control) &&
                    control.host == gateway_;
    FreeUPNPUrls(&urls);
    if (!ok) return false;
    control_ = control;
    service_.assign(data.first.servicetype, strnlen(data.first.servicetype, sizeof data.first.servicetype));
    if (service_.find_first_of("\"\r\n<>&") != std::string::npos) return false;
    lan_ = answer.local;
    found_ = true;
    return true;
  }

  bool soap(const char* action, const std::string& arguments, const Bound& bound, Reply* out) {
    const std::string body = std::string(
                                 "<?xml version=\"1.0\"?>\r\n<s:Envelope "
                                 "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                                 "<s:Body><u:") +
                             action + " xmlns:u=\"" + service_ + "\">" + arguments + "</u:" +
                             action + "></s:Body></s:Envelope>\r\n";
    const std::string extra = "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" +
                              service_ + "#" + action + "\"\r\n";
    HttpAnswer answer;
    if (!HttpExchange(control_, HttpHead("POST", control_, extra, body.size()) + body, bound,
                      &answer))
      return false;
    out->status = answer.status;
    out->body = std::move(answer.body);
    out->error = std::atoi(out->value("errorCode").c_str());
    return out->status == 200 && out->error == 0;
  }

  bool add(const std::string& external, const std::string& port, const std::string& lease,
           const Bound& bound, Reply* reply) {
    return soap("AddPortMapping",
                "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + external +
                    "</NewExternalPort><NewProtocol>UDP</NewProtocol><NewInternalPort>" + port +
                    "</NewInternalPort><NewInternalClient>" + DottedQuad(lan_) +
                    "</NewInternalClient><NewEnabled>1</NewEnabled><NewPortMappingDescription>" +
                    kDescription + "</NewPortMappingDescription><NewLeaseDuration>" + lease +
                    "</NewLeaseDuration>",
                bound, reply);
  }

  // Deletes the forwarding of `external` when it points at this machine's `port`.
  void removeOne(uint16_t external, uint16_t port, const Bound& bound) {
    const std::string x = std::to_string(external);
    Entry e;
    if (!entry(x, bound, &e) || e.client != lan_ || e.port != std::to_string(port)) return;
    Reply reply;
    soap("DeletePortMapping",
         "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + x +
             "</NewExternalPort><NewProtocol>UDP</NewProtocol>",
         bound, &reply);
  }

  // The router's forwarding of UDP `port`, with the client and port it points at.
  bool entry(const std::string& port, const Bound& bound, Entry* out) {
    Reply reply;
    if (!soap("GetSpecificPortMappingEntry",
              "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + port +
                  "</NewExternalPort><NewProtocol>UDP</NewProtocol>",
              bound, &reply))
      return false;
    in_addr a{};
    const std::string client = reply.value("NewInternalClient");
    if (inet_pton(AF_INET, client.c_str(), &a) != 1) return false;
    out->client = a.s_addr;
    out->port = reply.value("NewInternalPort");
    out->lease = reply.value("NewLeaseDuration");
    return true;
  }

  uint32_t gateway_, ssdpTo_;
  uint16_t ssdpPort_;
  HttpUrl control_;
  std::string service_;
  uint32_t lan_ = 0;
  bool found_ = false;
  std::map<uint16_t, uint16_t> mapped_;  // this machine's port -> the external port it got
};

}  // namespace

std::unique_ptr<RouterProtocol> MakeUpnpProtocol(uint32_t gateway, uint32_t ssdpTo,
                                                 uint16_t ssdpPort) {
  if (ssdpTo == 0) inet_pton(AF_INET, "239.255.255.250", &ssdpTo);
  return std::make_unique<Upnp>(gateway, ssdpTo, ssdpPort ? ssdpPort : kSsdpPort);
}

}  // namespace dplay
