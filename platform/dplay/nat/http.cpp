/*
 * Carries out one HTTP request per connection and accepts only an answer that is whole and within
 * the size limits. A caller parses a URL, builds the head from it, adds any body and hands the
 * text to the exchange, which waits on a non-blocking socket under the caller's bound. After each
 * read all the bytes so far are parsed again from the start, until the answer is complete. No
 * state is kept between calls, and the parsed URL and the answer reach the caller only on success.
 */
#include "platform/dplay/nat/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dplay {
namespace {

// The body of a chunked answer; false when the chunks are damaged or not all there.
bool unchunk(const std::string& in, std::string* out) {
  size_t at = 0;
  out->clear();
  for (;;) {
    const size_t eol = in.find("\r\n", at);
    if (eol == std::string::npos || eol == at) return false;
    char* end = nullptr;
    // Parsing stops at the first character that is not a hex digit, so "1a;x" gives 26 and a chunk
    // extension is passed over.
    const unsigned long size = std::strtoul(in.c_str() + at, &end, 16);
    // The cap comes before `size` is added to `at` below, so that sum cannot overflow.
    if (end == in.c_str() + at || size > kMaxHttpAnswer) return false;
    at = eol + 2;
    // The chunk of size 0 ends the body; trailer lines after it are not read.
    if (size == 0) return true;
    // The 2 is the line end after the data. For "5\r\nhello\r\n", `at` is 3 and 3 + 5 + 2 = 10
    // bytes are needed, which is also where the next size line starts.
    if (in.size() < at + size + 2) return false;
    out->append(in, at, size);
    at += size + 2;
  }
}

// The value of header `name` in `head` (lines after the first), or "".
std::string header(const std::string& head, const char* name) {
  const size_t n = std::strlen(name);
  // Starting at the first line end skips the status line.
  size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    at += 2;
    const size_t eol = head.find("\r\n", at);
    const std::string line = head.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    // The length test makes `line[n]` a valid index, and the colon there keeps a longer name with
    // the same beginning from matching.
    if (line.size() > n && line[n] == ':' && strncasecmp(line.c_str(), name, n) == 0) {
      size_t v = n + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      return line.substr(v);
    }
    at = eol;
  }
  return "";
}

// Whether `raw` holds a whole answer; fills `out` when it does.
bool complete(const std::string& raw, bool closed, HttpAnswer* out) {
  const size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  // One line end is kept, so the last header line is terminated like the others.
  const std::string head = raw.substr(0, headEnd + 2);
  // Twelve characters are just "HTTP/1.1 200", so the status read from offset 9 lies inside the
  // head.
  if (head.compare(0, 7, "HTTP/1.") != 0 || head.size() < 12) return false;
  const int status = std::atoi(head.c_str() + 9);
  const std::string rest = raw.substr(headEnd + 4);
  const std::string length = header(head, "Content-Length");
  // Chunked encoding is looked at first, so a length sent beside it is ignored.
  if (strcasecmp(header(head, "Transfer-Encoding").c_str(), "chunked") == 0) {
    if (!unchunk(rest, &out->body)) return false;
  } else if (!length.empty()) {
    char* end = nullptr;
    const unsigned long size = std::strtoul(length.c_str(), &end, 10);
    // Too few bytes means not complete yet, and the caller reads on; bytes beyond the length are
    // dropped.
    if (end == length.c_str() || size > kMaxHttpAnswer || rest.size() < size) return false;
    out->body = rest.substr(0, size);
  } else if (closed) {
    // With neither header, only the end of the connection marks the end of the body.
    out->body = rest;
  } else {
    return false;
  }
  out->status = status;
  return true;
}

}  // namespace

std::string DottedQuad(uint32_t address) {
  char text[INET_ADDRSTRLEN] = "";
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool ParseHttpUrl(const std::string& url, HttpUrl* out) {
  if (url.compare(0, 7, "http://") != 0 || url.size() > 512) return false;
  const size_t hostStart = 7;
  size_t hostEnd = url.find_first_of(":/", hostStart);
  if (hostEnd == std::string::npos) hostEnd = url.size();
  const std::string host = url.substr(hostStart, hostEnd - hostStart);
  in_addr a{};
  // Fifteen characters is the longest dotted quad. inet_pton takes no host names, so no name
  // lookup happens.
  if (host.empty() || host.size() > 15 || inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  HttpUrl u;
  u.host = a.s_addr;
  size_t at = hostEnd;
  if (at < url.size() && url[at] == ':') {
    const size_t portEnd = url.find('/', at);
    const std::string port = url.substr(at + 1, portEnd == std::string::npos ? std::string::npos
                                                                             : portEnd - at - 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const unsigned long p = std::strtoul(port.c_str(), nullptr, 10);
    if (p == 0 || p > 65535) return false;
    u.port = uint16_t(p);
    at = portEnd == std::string::npos ? url.size() : portEnd;
  }
  u.path = at < url.size() ? url.substr(at) : "/";
  for (const char c : u.path)
    if (c <= ' ' || c == 0x7F) return false;  // nothing that could end the request line
  *out = u;
  return true;
}

std::string HttpHead(const char* method, const HttpUrl& url, const std::string& extra,
                     size_t bodySize) {
  // `extra` goes in as it is, so each header line in it must bring its own line end.
  std::string head = std::string(method) + " " + url.path + " HTTP/1.1\r\nHost: " +
                     DottedQuad(url.host) + ":" +
                     std::to_string(url.port) + "\r\nConnection: close\r\n" + extra;
  if (bodySize) head += "Content-Length: " + std::to_string(bodySize) + "\r\n";
  return head + "\r\n";
}

bool HttpExchange(const HttpUrl& url, const std::string& request, const Bound& bound,
                  HttpAnswer* out) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(url.port);
  to.sin_addr.s_addr = url.host;
  bool ok = false;
  std::string raw;
  HttpAnswer answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 || errno == EINPROGRESS) {
    int error = 0;
    socklen_t size = sizeof error;
    // A non-blocking connect is finished once the socket is writable; SO_ERROR then tells whether
    // it succeeded.
    bool connected = WaitFor(fd, POLLOUT, bound) &&
                     getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    sockaddr_in local{};
    socklen_t localSize = sizeof local;
    if (connected && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0)
      answer.local = local.sin_addr.s_addr;
    size_t sent = 0;
    while (connected && sent < request.size()) {
      if (!WaitFor(fd, POLLOUT, bound)) {
        connected = false;
        break;
      }
      // MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that would end
      // the process. A send may take only part of the request, hence the loop.
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) connected = false;
      if (n > 0) sent += size_t(n);
    }
    char buffer[4096];
    while (connected && !ok) {
      if (!WaitFor(fd, POLLIN, bound)) break;
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        // The connection has ended, so a body without a stated length now counts as whole.
        ok = complete(raw, true, &answer);
        break;
      }
      raw.append(buffer, size_t(n));
      // The extra 4096 bytes leave room for the head beside a body of the largest size.
      if (raw.size() > kMaxHttpAnswer + 4096) break;
      ok = complete(raw, false, &answer);
    }
  }
  close(fd);
  if (ok) *out = answer;
  return ok;
}

}  // namespace dplay
