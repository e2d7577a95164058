// The registry's text store. The file reads
//
//   quarbo-registry 1
//   <key>\t<value name>\tsz\t<text>        one line per value
//   end
//
// with backslash, tab, new line and other control bytes in names and texts written as
// \\, \t, \n and \xHH. Any line that breaks this, or a missing "end", makes the whole
// file count as damaged; a value whose text is not valid UTF-8 or whose type is not sz
// counts as absent. Key and value names compare without regard to ASCII case.
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/hex.h"

namespace platform {
namespace {

constexpr const char* kHeader = "quarbo-registry 1";
// The limits on names and texts are applied both when the store is read and when a value is set,
// so what is accepted for writing can be read back.
constexpr size_t kMaxFile = 1 << 20;
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxName = 256;

struct Value {
  std::string key, name, type, text;
};

// What an HKEY points to: just the key's path. Each open makes its own Key, so two handles to one
// path are closed separately.
struct Key {
  std::string path;
};

std::mutex g_mutex;
// The handles now open. Callers hold g_mutex.
std::set<HKEY>& openKeys() {
  static std::set<HKEY> keys;
  return keys;
}

// A variable that is unset or not an absolute path is passed over. An empty result means there is
// no place for the store, and makes load and makeDirs fail.
std::string configDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/quarbo";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/quarbo";
  return "";
}

bool makeDirs(const std::string& path) {
  if (path.empty()) return false;
  // Makes each parent in turn: for "/a/b" first "/a", at the second slash, then "/a/b" at the end.
  // Starting at 1 skips the root.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // EEXIST is also what mkdir gives when a plain file has that name, so the final path is checked
  // to be a directory.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Decodes each sequence and checks its value as well as its form. E2 82 AC has a three-byte lead
// and gives 0x20AC.
bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = uint8_t(s[i]);
    size_t n;
    uint32_t cp;
    if (b < 0x80) {
      n = 1;
      cp = b;
    } else if ((b >> 5) == 6) {
      n = 2;
      cp = b & 0x1F;
    } else if ((b >> 4) == 14) {
      n = 3;
      cp = b & 0x0F;
    } else if ((b >> 3) == 30) {
      n = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    }
    // The least value that needs n bytes, indexed by n. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong; surrogates and values past 0x10FFFF are refused too.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += n;
  }
  return true;
}

std::string escape(const std::string& s) {
  std::string out;
  // The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would pass the test for
  // control bytes.
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

// Undoes escape and refuses what cannot be decoded: an unknown escape, one cut short, or a raw
// byte below 0x20. `out` may hold a partial result on failure.
bool unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      if (uint8_t(s[i]) < 0x20) return false;
      *out += s[i];
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\':
        *out += '\\';
        break;
      case 't':
        *out += '\t';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'x': {
        // Here i is at the x, and both digits must lie inside the text.
        if (i + 2 >= s.size()) return false;
        const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += char(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// Reads the whole store; false when the file exists but is damaged or unreadable.
bool load(std::vector<Value>* out) {
  out->clear();
  const std::string dir = configDir();
  if (dir.empty()) return false;
  FILE* f = std::fopen((dir + "/registry.txt").c_str(), "rb");
  // A store that does not exist yet reads as empty and counts as success; other failures to open
  // do not.
  if (!f) return errno == ENOENT;
  std::string bytes;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.append(buf, n);
    // Checked while reading, so an oversized file is given up soon after passing the limit.
    if (bytes.size() > kMaxFile) {
      std::fclose(f);
      return false;
    }
  }
  const bool readError = std::ferror(f);
  std::fclose(f);
  if (readError) return false;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) return false;  // a cut-off last line
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || lines.front() != kHeader || lines.back() != "end") return false;
  // Skips the header line and the closing "end".
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::vector<std::string> fields;
    size_t s = 0;
    for (;;) {
      size_t t = lines[i].find('\t', s);
      // Two tabs in a row give an empty field, which is how a value with an empty name is stored.
      fields.push_back(lines[i].substr(s, t == std::string::npos ? std::string::npos : t - s));
      if (t == std::string::npos) break;
      s = t + 1;
    }
    if (fields.size() != 4) return false;
    Value v;
    if (!unescape(fields[0], &v.key) || !unescape(fields[1], &v.name) ||
        !unescape(fields[3], &v.text))
      return false;
    v.type = fields[2];
    if (v.key.empty() || v.key.size() > kMaxName || v.name.size() > kMaxName) return false;
    // Values that are not text, too long or not valid UTF-8 read as absent.
    if (v.type != "sz" || v.text.size() > kMaxText || !validUtf8(v.text) ||
        v.text.find('\0') != std::string::npos)
      continue;
    out->push_back(v);
  }
  return true;
}

// Writes the whole store to a temporary file and renames it over the old one, so a reader finds
// either the old text or the new, and a failed write leaves the old one in place.
bool save(const std::vector<Value>& values) {
  const std::string dir = configDir();
  if (!makeDirs(dir)) return false;
  std::string bytes = std::string(kHeader) + "\n";
  for (const Value& v : values)
    bytes += escape(v.key) + "\t" + escape(v.name) + "\t" + v.type + "\t" + escape(v.text) + "\n";
  bytes += "end\n";
  // In the same directory as the store, because rename cannot cross file systems.
  std::string tmp = dir + "/registry.txt.XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size();) {
    const ssize_t w = write(fd, bytes.data() + at, bytes.size() - at);
    // An interrupted write is retried, and a short one goes on from where it stopped.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else at += size_t(w);
  }
  // The bytes are flushed before the rename, so that the new name is not given to contents that
  // have yet to reach the disk.
  ok = ok && fsync(fd) == 0;
  // close comes first in the expression so that it runs even after an earlier failure.
  ok = (close(fd) == 0) && ok;
  ok = ok && std::rename(tmp.c_str(), (dir + "/registry.txt").c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

bool same(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The handle is looked up before it is used as a pointer, so a closed or unknown one gives null
// and is not followed.
Key* keyOf(HKEY h) { return openKeys().count(h) ? reinterpret_cast<Key*>(h) : nullptr; }

}  // namespace

}  // namespace platform

using namespace platform;

// Opens a handle to a path directly under HKEY_CURRENT_USER. Nothing about the key is written to
// the store; it appears there once a value is set.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, DWORD, void*, HKEY* result,
                     DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (key != HKEY_CURRENT_USER || !subKey || !subKey[0] || std::strlen(subKey) > kMaxName)
    return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Makes the directory now, so that an unusable location is reported on opening.
  if (!makeDirs(configDir())) return ERROR_ACCESS_DENIED;
  auto* k = new Key;
  k->path = subKey;
  *result = reinterpret_cast<HKEY>(k);
  openKeys().insert(*result);
  if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Reads the store afresh on each call. With null `data` it reports just the type and size, so a
// caller can ask for the size first.
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Key* k = keyOf(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::vector<Value> values;
  load(&values);
  // A null name and an empty one mean the same value.
  const std::string n = name ? name : "";
  for (const Value& v : values) {
    if (!same(v.key, k->path) || !same(v.name, n)) continue;
    // Counts the closing zero: "abc" needs 4 bytes.
    const DWORD need = DWORD(v.text.size() + 1);
    if (type) *type = REG_SZ;
    // A short buffer gets no partial text, just the size it needs.
    if (data && *size < need) {
      *size = need;
      return ERROR_MORE_DATA;
    }
    if (data) std::memcpy(data, v.text.c_str(), need);
    if (size) *size = need;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

// Loads the store, changes one value and saves it all again. The lock covers the whole sequence,
// so two threads cannot lose each other's change.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Key* k = keyOf(key);
  if (!k) return ERROR_INVALID_HANDLE;
  if (type != REG_SZ || (!data && size)) return ERROR_INVALID_PARAMETER;
  const char* text = reinterpret_cast<const char*>(data);
  // Stops at the first zero byte or at `size`: "abc" passed with size 4 is stored as 3 bytes, and
  // text without a closing zero is not read past its end.
  const std::string value = data ? std::string(text, strnlen(text, size)) : std::string();
  const std::string n = name ? name : "";
  if (value.size() > kMaxText || n.size() > kMaxName || !validUtf8(value))
    return ERROR_INVALID_PARAMETER;
  std::vector<Value> values;
  // A damaged store is replaced by a whole, valid one holding what is written now.
  if (!load(&values)) values.clear();
  bool found = false;
  for (Value& v : values)
    if (same(v.key, k->path) && same(v.name, n)) {
      // The loop goes on after a match, so duplicate lines for one value all get the new text.
      v.text = value;
      found = true;
    }
  // A new value takes the spelling of the key from the handle; an existing one keeps the spelling
  // in the store.
  if (!found) values.push_back({k->path, n, "sz", value});
  return save(values) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Key* k = keyOf(key);
  if (!k) return ERROR_INVALID_HANDLE;
  // Leaves the set before it is freed, so a second close gets ERROR_INVALID_HANDLE.
  openKeys().erase(key);
  delete k;
  return ERROR_SUCCESS;
}
