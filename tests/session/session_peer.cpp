// The session test peer: one machine of a session, driven line by line on stdin, telling
// on stdout everything it receives. It uses the UDP/IP provider as the game does: one
// object, one local player, a receive loop that grows its buffer on demand.
//
// Options: --ports FIRST:COUNT  --host-address ADDR  --broadcast LIST  --app GUID
//          --loss PERCENT --delay MS --jitter MS
// Commands (each answers "ok <command> ..." or "error <command> <code>"):
//   host NAME | max N | enum | players NAME | join NAME | create NAME | setdata ID HEX |
//   getdata ID | send TO g|u COUNT SIZE INTERVAL_MS [STREAM] | list | desc | destroy |
//   close | sim LOSS DELAY JITTER | cut MS | block PORT,PORT... (or -) | relayfault 0|1|2 |
//   traffic | port | mark TEXT | quit
//   (cut: this machine is cut off from now on: for MS ms its sends fail as with no route,
//   then they go nowhere, and nothing arrives)
// Output besides answers:
//   recv FROM TO SIZE SEQ STREAM ok|bad [+US]  a game message and whether its bytes are
//                                            intact; for a stream of 128 or more and a size
//                                            of 16 or more, bytes 8..15 hold the time it was
//                                            sent, and US is the microseconds since
//   sys create ID CURRENT NAME | sys destroy ID HEX | sys lost | sys host
//   session GUID CURRENT MAX NAME             one line per session found by enum
//   Quarbo: machine ...                        the provider's route lines
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "tests/session/guid_text.h"

namespace {

using sessiontest::guidText;
using sessiontest::parseGuid;

IDirectPlay2A* g_play = nullptr;
GUID g_app = {0x1B2C3D4E, 0x5F60, 0x4172, {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFA}};
DWORD g_maxPlayers = 0;
DPID g_local = 0;
std::vector<uint8_t> g_buffer;
// When "cut" took this machine off the network (0: never), and how long its sends failed.
std::atomic<int64_t> g_cutAt{0};
std::atomic<int64_t> g_cutFailMs{0};

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Declared apart from the definition because GCC does not accept the attribute in this position on
// a definition. It makes the compiler check the arguments against the format.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stdout, fmt, args);
  va_end(args);
  std::fputc('\n', stdout);
  // Output to a pipe is buffered in blocks, so without the flush a driver could wait for a line
  // that is still held here.
  std::fflush(stdout);
}

std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  // An empty value prints as a dash so that the field is still there in the output line.
  return s.empty() ? "-" : s;
}

// A last odd digit is dropped, so "abc" gives the single byte 0xab. The dash that hex writes for
// no data gives an empty vector again.
std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

// The bytes of message `seq` of a stream: the receiver rebuilds them to check them.
void fillMessage(uint8_t* p, size_t size, DPID from, uint32_t seq, uint8_t stream) {
  // The sum is cut to 8 bits. For seq 2, sender 1 and stream 0, byte 5 is 62 + 35 + 13 = 110.
  for (size_t i = 0; i < size; ++i) p[i] = uint8_t(seq * 31 + i * 7 + from * 13 + stream);
  // The first five bytes are then overwritten with what the receiver needs to rebuild the rest.
  // Shorter messages have no room for this header.
  if (size >= 5) {
    std::memcpy(p, &seq, 4);
    p[4] = stream;
  }
}

// Streams from kTimedStream on carry their send time in bytes 8..15, in microseconds of
// the steady clock (which every process of this machine shares).
constexpr uint8_t kTimedStream = 128;
constexpr size_t kStampAt = 8;

int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool timed(uint8_t stream, size_t size) {
  return stream >= kTimedStream && size >= kStampAt + 8;
}

void receiveAll() {
  if (!g_play) return;
  for (;;) {
    DPID from = 0, to = 0;
    DWORD size = DWORD(g_buffer.size());
    HRESULT hr = g_play->Receive(&from, &to, DPRECEIVE_ALL,
                                 g_buffer.empty() ? nullptr : g_buffer.data(), &size);
    if (hr == DPERR_BUFFERTOOSMALL) {
      g_buffer.resize(size);
      continue;
    }
    if (hr != DP_OK) return;
    const uint8_t* p = g_buffer.data();
    if (from != DPID_SYSMSG) {
      uint32_t seq = 0;
      uint8_t stream = 0;
      bool ok = size >= 5;
      char delay[32] = "";
      if (ok) {
        std::memcpy(&seq, p, 4);
        stream = p[4];
        std::vector<uint8_t> expect(size);
        fillMessage(expect.data(), size, from, seq, stream);
        if (timed(stream, size)) {
          int64_t sent = 0;
          std::memcpy(&sent, p + kStampAt, 8);
          std::memcpy(expect.data() + kStampAt, &sent, 8);
          std::snprintf(delay, sizeof delay, " +%lld", static_cast<long long>(nowUs() - sent));
        }
        ok = std::memcmp(expect.data(), p, size) == 0;
      }
      say("recv %u %u %u %u %u %s%s", from, to, size, seq, stream, ok ? "ok" : "bad", delay);
      continue;
    }
    DWORD type = 0;
    std::memcpy(&type, p, 4);
    if (type == DPSYS_CREATEPLAYERORGROUP) {
      DPMSG_CREATEPLAYERORGROUP m;
      std::memcpy(&m, p, sizeof m);
      say("sys create %u %u %s", m.dpId, m.dwCurrentPlayers,
          m.dpnName.lpszShortNameA ? m.dpnName.lpszShortNameA : "");
    } else if (type == DPSYS_DESTROYPLAYERORGROUP) {
      DPMSG_DESTROYPLAYERORGROUP m;
      std::memcpy(&m, p, sizeof m);
      const auto* data = static_cast<const uint8_t*>(m.lpLocalData);
      const bool inside = !data || (data >= p && data + m.dwLocalDataSize <= p + size);
      say("sys destroy %u %s%s", m.dpId, inside ? hex(data, m.dwLocalDataSize).c_str() : "outside",
          "");
    } else if (type == DPSYS_SESSIONLOST) {
      say("sys lost");
    } else if (type == DPSYS_HOST) {
      say("sys host");
    } else {
      say("sys other %u", type);
    }
  }
}

struct Found {
  GUID instance;
  std::string name;
};

// Session lines are printed while the enumeration still runs, so they come before the command's
// answer.
BOOL onSession(const DPSESSIONDESC2* d, DWORD*, DWORD flags, void* context) {
  if (flags & DPESC_TIMEDOUT) return FALSE;
  auto* list = static_cast<std::vector<Found>*>(context);
  list->push_back({d->guidInstance, d->lpszSessionNameA ? d->lpszSessionNameA : ""});
  say("session %s %u %u %s", guidText(d->guidInstance).c_str(), d->dwCurrentPlayers,
      d->dwMaxPlayers, d->lpszSessionNameA ? d->lpszSessionNameA : "");
  return TRUE;
}

HRESULT enumerate(std::vector<Found>* found) {
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.guidApplication = g_app;
  // Without the flag for all sessions, full ones are left out, so join and players answer
  // nosession for a full session.
  return g_play->EnumSessions(&desc, 0, onSession, found, 0);
}

BOOL onPlayer(DPID id, DWORD, const DPNAME* name, DWORD, void* context) {
  auto* text = static_cast<std::string*>(context);
  // The comma goes before every entry but the first, giving text such as "5:ann,6:bob".
  if (!text->empty()) *text += ",";
  *text += std::to_string(id) + ":" + (name && name->lpszShortNameA ? name->lpszShortNameA : "");
  return TRUE;
}

// Asks for the length first, then for the description. The result 0 can mean a failed call as well
// as a session without players.
DWORD currentPlayers(std::string* name) {
  DWORD size = 0;
  if (g_play->GetSessionDesc(nullptr, &size) != DPERR_BUFFERTOOSMALL) return 0;
  std::vector<uint8_t> b(size);
  if (g_play->GetSessionDesc(b.data(), &size) != DP_OK) return 0;
  DPSESSIONDESC2 d;
  std::memcpy(&d, b.data(), sizeof d);
  // The name points into b, which ends with this function, so the text is copied out.
  if (name) *name = d.lpszSessionNameA ? d.lpszSessionNameA : "";
  return d.dwCurrentPlayers;
}

void sendStream(DPID to, bool guaranteed, int count, int size, int intervalMs, uint8_t stream) {
  std::vector<uint8_t> m(size_t(size > 0 ? size : 1));
  int sent = 0;
  for (int seq = 0; seq < count; ++seq) {
    fillMessage(m.data(), m.size(), g_local, uint32_t(seq), stream);
    if (timed(stream, m.size())) {
      const int64_t now = nowUs();
      std::memcpy(m.data() + kStampAt, &now, 8);
    }
    if (g_play->Send(g_local, to, guaranteed ? DPSEND_GUARANTEED : 0, m.data(), DWORD(m.size())) ==
        DP_OK)
      ++sent;
    receiveAll();
    if (intervalMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
  }
  say("ok send %d", sent);
}

void command(const std::string& line) {
  char verb[32] = {0};
  char arg[256] = {0};
  std::sscanf(line.c_str(), "%31s %255[^\n]", verb, arg);
  const std::string v = verb;
  HRESULT hr = DP_OK;
  if (v == "host") {
    DPSESSIONDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
    d.guidApplication = g_app;
    d.dwMaxPlayers = g_maxPlayers;
    d.lpszSessionNameA = arg;
    hr = g_play->Open(&d, DPOPEN_CREATE);
    if (hr == DP_OK) return say("ok host");
  } else if (v == "max") {
    g_maxPlayers = DWORD(std::atoi(arg));
    return say("ok max");
  } else if (v == "enum") {
    std::vector<Found> found;
    hr = enumerate(&found);
    if (hr == DP_OK) return say("ok enum %zu", found.size());
  } else if (v == "players" || v == "join") {
    std::vector<Found> found;
    const Found* match = nullptr;
    for (int attempt = 0; attempt < 5 && !match; ++attempt) {
      found.clear();
      hr = enumerate(&found);
      for (const Found& f : found)
        if (f.name == arg) match = &f;
    }
    if (!match) return say("error %s nosession", verb);
    GUID instance = match->instance;
    if (v == "players") {
      std::string text;
      hr = g_play->EnumPlayers(&instance, onPlayer, &text, DPENUMPLAYERS_SESSION);
      if (hr == DP_OK) return say("ok players %s", text.empty() ? "-" : text.c_str());
    } else {
      DPSESSIONDESC2 d{};
      d.dwSize = sizeof d;
      d.guidApplication = g_app;
      d.guidInstance = instance;
      hr = g_play->Open(&d, DPOPEN_JOIN);
      if (hr == DP_OK) return say("ok join");
    }
  } else if (v == "create") {
    DPNAME name{};
    name.dwSize = sizeof name;
    name.lpszShortNameA = arg;
    hr = g_play->CreatePlayer(&g_local, &name, nullptr, nullptr, 0, 0);
    if (hr == DP_OK) return say("ok create %u", g_local);
  } else if (v == "setdata") {
    unsigned id = 0;
    char h[200] = {0};
    std::sscanf(arg, "%u %199s", &id, h);
    std::vector<uint8_t> bytes = unhex(h);
    hr = g_play->SetPlayerData(id, bytes.data(), DWORD(bytes.size()), DPSET_LOCAL);
    if (hr == DP_OK) return say("ok setdata");
  } else if (v == "getdata") {
    const DPID id = DPID(std::atoi(arg));
    uint8_t b[512];
    DWORD size = sizeof b;
    hr = g_play->GetPlayerData(id, b, &size, DPGET_LOCAL);
    if (hr == DP_OK) return say("ok getdata %u %s", id, hex(b, size).c_str());
  } else if (v == "send") {
    unsigned to = 0;
    char mode[8] = {0};
    int count = 0, size = 0, interval = 0, stream = 0;
    std::sscanf(arg, "%u %7s %d %d %d %d", &to, mode, &count, &size, &interval, &stream);
    return sendStream(to, mode[0] == 'g', count, size, interval, uint8_t(stream));
  } else if (v == "list") {
    std::string text;
    hr = g_play->EnumPlayers(nullptr, onPlayer, &text, 0);
    if (hr == DP_OK)
      return say("ok list %s current=%u", text.empty() ? "-" : text.c_str(),
                 currentPlayers(nullptr));
  } else if (v == "desc") {
    std::string name;
    const DWORD current = currentPlayers(&name);
    return say("ok desc %u %s", current, name.c_str());
  } else if (v == "destroy") {
    hr = g_play->DestroyPlayer(g_local);
    if (hr == DP_OK) return say("ok destroy");
  } else if (v == "close") {
    hr = g_play->Close();
    if (hr == DP_OK) return say("ok close");
  } else if (v == "sim") {
    unsigned loss = 0, delay = 0, jitter = 0;
    std::sscanf(arg, "%u %u %u", &loss, &delay, &jitter);
    platform::SetDirectPlayNetworkSimulator(loss, delay, jitter);
    return say("ok sim");
  } else if (v == "cut") {
    unsigned failMs = 0;
    std::sscanf(arg, "%u", &failMs);
    platform::SetDirectPlayNetworkSimulator(100, 0, 0);
    g_cutFailMs = failMs;
    g_cutAt = nowMs();
    return say("ok cut");
  } else if (v == "block") {
    platform::SetDirectPlayBlockedPorts(arg[0] == '-' ? "" : arg);
    return say("ok block");
  } else if (v == "relayfault") {
    platform::SetDirectPlayRelayFault(DWORD(std::atoi(arg)));
    return say("ok relayfault");
  } else if (v == "port") {
    return say("ok port %u", platform::GetDirectPlayPort(g_play));
  } else if (v == "traffic") {
    platform::DirectPlayTraffic t{};
    hr = platform::GetDirectPlayTraffic(g_play, &t);
    if (hr == DP_OK)
      return say("ok traffic relayed=%llu refused=%llu rejected=%llu",
                 (unsigned long long)t.relayedMessages, (unsigned long long)t.relayRefused,
                 (unsigned long long)t.pairRejected);
  } else if (v == "mark") {
    return say("mark %s", arg);
  } else if (v == "quit") {
    g_play->Release();
    g_play = nullptr;
    say("ok quit");
    std::exit(0);
  } else {
    return say("error %s unknown", verb);
  }
  say("error %s 0x%08X", verb, unsigned(hr));
}

}  // namespace

// The socket's sends pass through here (this program's definition comes before the C
// library's), so that "cut" can take this machine off the network.
extern "C" ssize_t sendmsg(int fd, const struct msghdr* m, int flags) {
  using Send = ssize_t (*)(int, const struct msghdr*, int);
  static const Send real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "sendmsg"));
  const int64_t since = g_cutAt.load();
  if (!since) return real(fd, m, flags);
  if (nowMs() < since + g_cutFailMs.load()) {
    errno = ENETUNREACH;
    return -1;
  }
  size_t n = 0;
  for (size_t i = 0; i < m->msg_iovlen; ++i) n += m->msg_iov[i].iov_len;
  return ssize_t(n);
}

int main(int argc, char** argv) {
  unsigned loss = 0, delay = 0, jitter = 0;
  // Cleared before the options are read, so broadcasts are used only when --broadcast names
  // addresses.
  platform::SetDirectPlayBroadcastAddresses("");
  // Options come in pairs, and a last one without a value is ignored. A bad option ends with
  // status 2, a provider failure with status 3.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const char* val = argv[i + 1];
    if (opt == "--ports") {
      unsigned first = 0, count = 0;
      std::sscanf(val, "%u:%u", &first, &count);
      platform::SetDirectPlayPorts(WORD(first), WORD(count));
    } else if (opt == "--host-address") {
      platform::SetDirectPlayHostAddress(val);
    } else if (opt == "--broadcast") {
      platform::SetDirectPlayBroadcastAddresses(val);
    } else if (opt == "--app") {
      if (!parseGuid(val, &g_app)) return 2;
    } else if (opt == "--loss") {
      loss = unsigned(std::atoi(val));
    } else if (opt == "--delay") {
      delay = unsigned(std::atoi(val));
    } else if (opt == "--jitter") {
      jitter = unsigned(std::atoi(val));
    } else {
      std::fprintf(stderr, "unknown option %s\n", opt.c_str());
      return 2;
    }
  }
  // Called once after the loop because one call sets all three values, whichever options were
  // given.
  platform::SetDirectPlayNetworkSimulator(loss, delay, jitter);
  GUID provider = DPSPGUID_TCPIP;
  IDirectPlay* created = nullptr;
  if (DirectPlayCreate(&provider, &created, nullptr) != DP_OK) return 3;
  if (created->QueryInterface(IID_IDirectPlay2A, reinterpret_cast<void**>(&g_play)) != S_OK)
    return 3;
  // g_play holds its own reference, so the object lives on.
  created->Release();
  // Tells the driver that commands are accepted now and which port this peer got.
  say("ready %u", platform::GetDirectPlayPort(g_play));
  std::string pending;
  for (;;) {
    pollfd p{0, POLLIN, 0};
    // The 2 ms limit keeps receiveAll running while no command comes in.
    if (::poll(&p, 1, 2) > 0) {
      char buf[4096];
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) break;  // the driver went away
      pending.append(buf, size_t(n));
      size_t nl;
      // One read may bring several lines or only part of one. After "ho" nothing runs; once "st A"
      // and a newline follow, "host A" does.
      while ((nl = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty()) command(line);
      }
    }
    receiveAll();
  }
  if (g_play) g_play->Release();
  return 0;
}
