// The router mappings this machine made and has not yet removed, kept in the per-user
// state directory ($XDG_STATE_HOME/quarbo/mappings, else ~/.local/state/quarbo/mappings),
// so that one left behind by a crash, a kill or a power cut is removed at the next start.
// The file is outside input: a damaged one reads as empty, and an entry only names a port
// to look at; the protocol removes a forwarding only when it points at this machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dplay {

struct RememberedMapping {
  std::string protocol;  // a RouterProtocol's name
  uint16_t port = 0;
};

constexpr size_t kMaxRememberedMappings = 64;

// Where the file lives; "" when neither XDG_STATE_HOME nor HOME is an absolute path.
std::string RememberedMappingsPath();

// The file's text and back. A text with any line out of form parses as no entries.
std::vector<RememberedMapping> ParseRememberedMappings(const std::string& text);
std::string FormatRememberedMappings(const std::vector<RememberedMapping>& entries);

// Reads `path` (missing or damaged: empty); writes it whole through a temporary file and
// a rename, making its directory when needed.
std::vector<RememberedMapping> ReadRememberedMappings(const std::string& path);
bool WriteRememberedMappings(const std::string& path,
                             const std::vector<RememberedMapping>& entries);

// Whether no socket on this machine holds UDP `port`: a mapping of it is nobody's now.
bool UdpPortUnused(uint16_t port);

}  // namespace dplay
