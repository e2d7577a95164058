// The per-user registry's text store: missing, damaged and unwritable files, values that
// do not fit their buffer or are not text, and the user name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/registry.h"

namespace {

// Each test gets its own store in a fresh folder, reached through XDG_CONFIG_HOME. The helpers
// share key_: set() and get() work on whatever open() last put there, so a test calls open() or
// write() first.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char dir[] = "/tmp/quarbo-registry-test.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
  }
  void TearDown() override {
    if (key_) RegCloseKey(key_);
    // Write permission comes back first, since rm cannot empty a folder it may not write to.
    std::system(("chmod -R u+w '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str());
  }
  // Overwrites key_ without closing the old handle, and TearDown closes just the last one. A test
  // that opens again closes the former key itself.
  HKEY open() {
    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavin\\Quarbo", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, &disposition),
              ERROR_SUCCESS);
    return key_;
  }
  // The size counts the terminating NUL, as REG_SZ data does: "Ann" is stored with size 4.
  LONG set(const char* name, const std::string& v) {
    return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          DWORD(v.size() + 1));
  }
  // room is both the buffer's real size and the size told to the call. On failure *out keeps its
  // old value, so callers check the result before the text.
  LONG get(const char* name, std::string* out, DWORD room = 64) {
    std::string buf(room, '\0');
    DWORD type = 0, size = room;
    const LONG rc = RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
    if (rc == ERROR_SUCCESS) {
      EXPECT_EQ(type, REG_SZ);
      *out = buf.c_str();
      EXPECT_EQ(size, DWORD(out->size() + 1));
    }
    return rc;
  }
  std::string file() { return dir_ + "/quarbo/registry.txt"; }
  std::string contents() {
    std::ifstream f(file(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // open() has to come first: creating the key also makes the folder, which an ofstream would not
  // do. The key stays open, so a later get() must see bytes put in the file behind its back.
  void write(const std::string& bytes) {
    open();
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  std::string dir_;
  HKEY key_ = nullptr;
};

TEST_F(RegistryTest, MissingFileReadsAsAbsentAndWritesKeepEachOther) {
  open();
  std::string v;
  EXPECT_EQ(get("PlayerName", &v), ERROR_FILE_NOT_FOUND);
  // Tab separates the fields of the file and backslash starts an escape, so a value holding both
  // must be escaped on writing and restored on reading.
  EXPECT_EQ(set("PlayerName", "Ann\tna\\me"), ERROR_SUCCESS);
  EXPECT_EQ(set("SessionName", "アリーナ"), ERROR_SUCCESS);
  EXPECT_EQ(set("playername", "Anna"), ERROR_SUCCESS);  // names compare without case
  EXPECT_EQ(get("PlayerName", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, "Anna");
  EXPECT_EQ(get("SessionName", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, "アリーナ");
  EXPECT_EQ(set("PlayerName", "a\tb\\c"), ERROR_SUCCESS);
  EXPECT_EQ(get("PlayerName", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, "a\tb\\c");
}

TEST_F(RegistryTest, AValueLongerThanItsBufferIsNotRead) {
  open();
  // 64 characters and the NUL make 65 bytes: a buffer of 64 is one short, and 65 fits exactly.
  ASSERT_EQ(set("PlayerName", std::string(64, 'x')), ERROR_SUCCESS);
  std::string v;
  EXPECT_EQ(get("PlayerName", &v, 64), ERROR_MORE_DATA);
  EXPECT_EQ(get("PlayerName", &v, 65), ERROR_SUCCESS);
  DWORD size = 10, type = 0;
  char small[10];
  EXPECT_EQ(RegQueryValueExA(key_, "PlayerName", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  // The failed query still reports the size needed, 10 going in and 65 coming out, so a caller can
  // retry with enough room.
  EXPECT_EQ(size, 65u);
}

TEST_F(RegistryTest, DamagedFilesReadAsAbsentAndAreReplacedWhole) {
  // A header, then one line per value with four fields split by tabs (key, name, type, text), then
  // "end". Backslashes are doubled in the file itself. Dropping the last 4 bytes removes exactly
  // "end\n".
  const std::string good = "quarbo-registry 1\nSoftware\\\\Tavin\\\\Quarbo\tPlayerName\tsz\tAnn\nend\n";
  struct Case {
    const char* why;
    std::string bytes;
    bool readable;
  } cases[] = {
      {"intact", good, true},
      {"no end line", good.substr(0, good.size() - 4), false},
      {"cut inside a line", good.substr(0, 40), false},
      {"wrong header", "quarbo-registry 9\nend\n", false},
      {"a line with three fields", "quarbo-registry 1\na\tb\tsz\nend\n", false},
      {"a bad escape", "quarbo-registry 1\nSoftware\\\\Tavin\\\\Quarbo\tPlayerName\tsz\tA\\q\nend\n", false},
      {"binary noise", std::string("\x00\xff\x01garbage", 10), false},
  };
  for (const Case& c : cases) {
    write(c.bytes);
    std::string v;
    EXPECT_EQ(get("PlayerName", &v) == ERROR_SUCCESS, c.readable) << c.why;
    RegCloseKey(key_);
    // Cleared so that TearDown does not close the same handle a second time.
    key_ = nullptr;
  }
  // A write over a damaged store leaves a whole, valid one.
  write("quarbo-registry 1\nhalf a li");
  ASSERT_EQ(set("SessionName", "S"), ERROR_SUCCESS);
  // The damaged text is dropped and not merged: the file holds the header, the one new value and
  // the end line.
  EXPECT_EQ(contents(), "quarbo-registry 1\nSoftware\\\\Tavin\\\\Quarbo\tSessionName\tsz\tS\nend\n");
}

TEST_F(RegistryTest, ValuesThatAreNotTextReadAsAbsent) {
  write(
      "quarbo-registry 1\n"
      "Software\\\\Tavin\\\\Quarbo\tPlayerName\tbin\tAnn\n"
      "Software\\\\Tavin\\\\Quarbo\tSessionName\tsz\t\\xFF\\xFE\n"
      "Software\\\\Tavin\\\\Quarbo\tServiceProvider\tsz\tok\n"
      "end\n");
  // Here the file is well formed, so each value is judged alone: a type other than sz, or escapes
  // that give bytes which are not UTF-8, hide that value and leave its neighbour readable.
  std::string v;
  EXPECT_EQ(get("PlayerName", &v), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(get("SessionName", &v), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(get("ServiceProvider", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, "ok");
  // Text that is not UTF-8 is not stored either.
  EXPECT_EQ(set("PlayerName", "\xC3("), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, AnUnwritableStoreFailsClearly) {
  // A folder that cannot be made: its parent is a file (even root cannot do that).
  const std::string blocker = dir_ + "/file";
  std::ofstream(blocker) << "x";
  setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
  HKEY k = nullptr;
  EXPECT_NE(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tavin\\Quarbo", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(k, nullptr);
  // A store that vanishes under an open key: the write fails, nothing half-written stays.
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  open();
  ASSERT_EQ(set("PlayerName", "Ann"), ERROR_SUCCESS);
  const std::string before = contents();
  // A plain file now stands where the store's folder was, so nothing below that path can be
  // opened, whoever runs the test.
  std::system(("rm -rf '" + dir_ + "/quarbo' && touch '" + dir_ + "/quarbo'").c_str());
  EXPECT_NE(set("PlayerName", "Bob"), ERROR_SUCCESS);
  std::string v;
  // Reading fails as well, so the value written earlier is not served from memory.
  EXPECT_NE(get("PlayerName", &v), ERROR_SUCCESS);
  std::system(("rm -f '" + dir_ + "/quarbo'").c_str());
  EXPECT_FALSE(before.empty());
}

TEST_F(RegistryTest, BadHandlesAndKeys) {
  std::string v;
  // The made-up handle must be recognised as foreign without being followed, since nothing lies at
  // that address.
  EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(uintptr_t(0x1234)), "x", nullptr, nullptr, nullptr,
                             nullptr),
            ERROR_INVALID_HANDLE);
  HKEY k = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "", 0, nullptr, 0, 0, nullptr, &k, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST(UserName, ComesFromTheUserDatabase) {
  char name[64];
  DWORD size = sizeof name;
  ASSERT_TRUE(GetUserNameA(name, &size));
  EXPECT_EQ(size, DWORD(std::string(name).size() + 1));
  DWORD tiny = 1;
  char one[1];
  EXPECT_FALSE(GetUserNameA(one, &tiny));
  // A buffer that is too small gets the needed size back, NUL included, which equals what the
  // successful call reported.
  EXPECT_EQ(tiny, size);
}

}  // namespace
