// The little HTTP that UPnP needs, to the gateway only and within a Bound: fetching the
// router's description and posting its SOAP actions. Answers are outside input: at most
// kMaxHttpAnswer bytes, and a device that dribbles them gets no more than the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dplay/nat/bound.h"

namespace dplay {

constexpr size_t kMaxHttpAnswer = 64 * 1024;

struct HttpUrl {
  uint32_t host = 0;  // network byte order
  uint16_t port = 80;
  std::string path = "/";
};

// "a.b.c.d" for an address in network byte order.
std::string DottedQuad(uint32_t address);

// Only "http://a.b.c.d[:port][/path]": a router names itself by its address.
bool ParseHttpUrl(const std::string& url, HttpUrl* out);

struct HttpAnswer {
  int status = 0;
  std::string body;
  uint32_t local = 0;  // this machine's address on the connection, network byte order
};

// Sends `request` (head and body, made by the caller) over a new connection to `url` and
// reads the whole answer. False when nothing complete came within the bound.
bool HttpExchange(const HttpUrl& url, const std::string& request, const Bound& bound,
                  HttpAnswer* out);

// The request line and headers for `url`, ending with the blank line.
std::string HttpHead(const char* method, const HttpUrl& url, const std::string& extra,
                     size_t bodySize);

}  // namespace dplay
