/*
 * Keeps the list of mappings as a short text: a heading line, then one "protocol port" line for
 * each entry. Reading loads a bounded amount and hands it to a strict parser; writing formats the
 * entries, fills a temporary file beside the target and renames it into place. The formatter drops
 * what the parser would refuse, so a written list reads back.
 */
#include "platform/dplay/nat/remembered.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace dplay {
namespace {

constexpr const char* kFirstLine = "quarbo-mappings 1";
// Ample for a full list: 64 lines of at most 14 bytes ("NAT-PMP 65535" and its newline) and the
// 18-byte heading come to 914.
constexpr size_t kMaxFile = 4096;

bool knownProtocol(const std::string& name) { return name == "UPnP" || name == "NAT-PMP"; }

// Makes each missing directory of `path`'s parent, private to the user.
void makeParents(const std::string& path) {
  // Starts past the leading slash, so "/a/b/f" makes "/a", then "/a/b". Results are ignored
  // because existing directories are usual; a real failure shows when the file is opened.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0700);
}

}  // namespace

std::string RememberedMappingsPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/quarbo/mappings";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/quarbo/mappings";
  return "";
}

std::vector<RememberedMapping> ParseRememberedMappings(const std::string& text) {
  if (text.size() > kMaxFile) return {};
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kFirstLine) return {};
  std::vector<RememberedMapping> out;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || out.size() >= kMaxRememberedMappings) return {};
    RememberedMapping m;
    m.protocol = line.substr(0, space);
    const std::string port = line.substr(space + 1);
    // strtoul alone would take signs and leading spaces, so only digits pass. Five of them cannot
    // overflow, and "70000" falls to the range check below.
    if (!knownProtocol(m.protocol) || port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
      return {};
    const unsigned long p = std::strtoul(port.c_str(), nullptr, 10);
    if (p == 0 || p > 65535) return {};
    m.port = uint16_t(p);
    out.push_back(m);
  }
  return out;
}

std::string FormatRememberedMappings(const std::vector<RememberedMapping>& entries) {
  std::string text = std::string(kFirstLine) + "\n";
  size_t n = 0;
  for (const RememberedMapping& m : entries) {
    // The count is tested last, so skipped entries don't use up the limit.
    if (!knownProtocol(m.protocol) || m.port == 0 || n++ >= kMaxRememberedMappings) continue;
    text += m.protocol + " " + std::to_string(m.port) + "\n";
  }
  return text;
}

std::vector<RememberedMapping> ReadRememberedMappings(const std::string& path) {
  if (path.empty()) return {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  // One byte more than the parser accepts, so an oversized file is refused rather than cut short
  // and believed.
  std::string text(kMaxFile + 1, '\0');
  const size_t n = std::fread(text.data(), 1, text.size(), f);
  std::fclose(f);
  text.resize(n);
  return ParseRememberedMappings(text);
}

bool WriteRememberedMappings(const std::string& path,
                             const std::vector<RememberedMapping>& entries) {
  if (path.empty()) return false;
  makeParents(path);
  const std::string temp = path + ".new" + std::to_string(getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  const std::string text = FormatRememberedMappings(entries);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fflush(f) == 0 && ok;
  // Data must reach the disk before the rename, or a power cut could leave the new name on an
  // incomplete file. With `ok` on the right, each call still runs after an earlier failure.
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  std::remove(temp.c_str());
  return false;
}

bool UdpPortUnused(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // A failed bind counts as in use, whatever the cause.
  const bool unused = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return unused;
}

}  // namespace dplay
