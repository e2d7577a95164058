// The file of router mappings made: what it reads as, damaged or not, and that it is
// written whole.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dplay/nat/remembered.h"

namespace {

using dplay::RememberedMapping;

// Keeps the order and writes every mapping, so one string comparison checks count, order, protocol
// and port; an empty list gives "".
std::string text(const std::vector<RememberedMapping>& v) {
  std::string out;
  for (const RememberedMapping& m : v) out += m.protocol + ":" + std::to_string(m.port) + ";";
  return out;
}

TEST(PlatformDplayRememberedMappings, ADamagedFileReadsAsEmpty) {
  // 65 well-formed lines with distinct ports, 40000 to 40064, so the number of lines is the one
  // thing wrong with this file.
  std::string many = "quarbo-mappings 1\n";
  for (int i = 0; i < 65; ++i) many += "UPnP " + std::to_string(40000 + i) + "\n";
  struct Case {
    const char* what;
    std::string file;
    std::string read;
  };
  // One bad line empties the whole result: the unknown protocol follows a good "UPnP 47624", and
  // still nothing is expected. The NUL case gives its length, 18 bytes of first line plus 7,
  // because a plain literal would end at the NUL.
  const Case cases[] = {
      {"two mappings", "quarbo-mappings 1\nUPnP 47624\nNAT-PMP 47625\n", "UPnP:47624;NAT-PMP:47625;"},
      {"none", "quarbo-mappings 1\n", ""},
      {"empty", "", ""},
      {"another first line", "quarbo-mappings 2\nUPnP 47624\n", ""},
      {"an unknown protocol", "quarbo-mappings 1\nUPnP 47624\nPCP 47625\n", ""},
      {"port 0", "quarbo-mappings 1\nUPnP 0\n", ""},
      {"port 65536", "quarbo-mappings 1\nUPnP 65536\n", ""},
      {"a signed port", "quarbo-mappings 1\nUPnP -1\n", ""},
      {"a port with more after it", "quarbo-mappings 1\nUPnP 47624 192.168.1.9\n", ""},
      {"a cut line", "quarbo-mappings 1\nUPnP 47624\nNAT-PM", ""},
      {"a NUL", std::string("quarbo-mappings 1\nUPnP 4\0", 25) + "7624\n", ""},
      {"more than 64 mappings", many, ""},
      {"more than 4 KB", "quarbo-mappings 1\n" + std::string(5000, '\n'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text(dplay::ParseRememberedMappings(c.file)), c.read);
  }
}

TEST(PlatformDplayRememberedMappings, WritesWholeAndReadsBack) {
  // mkdtemp writes the name it chose over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/quarbo-remembered-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Neither state nor quarbo exists yet in the new directory, so the first write succeeds only if
  // they are made on the way.
  const std::string path = std::string(dir) + "/state/quarbo/mappings";
  EXPECT_TRUE(dplay::ReadRememberedMappings(path).empty());  // missing
  const std::vector<RememberedMapping> two{{"UPnP", 47624}, {"NAT-PMP", 47630}};
  ASSERT_TRUE(dplay::WriteRememberedMappings(path, two));
  EXPECT_EQ(text(dplay::ReadRememberedMappings(path)), text(two));
  // An empty list must replace the two mappings already there. The listing below shows that the
  // file itself stays.
  ASSERT_TRUE(dplay::WriteRememberedMappings(path, {}));
  EXPECT_TRUE(dplay::ReadRememberedMappings(path).empty());
  // The directory holds the file alone: the temporary one was renamed over it.
  std::string listing;
  // -A also lists names that begin with a dot, so a hidden leftover would show up too.
  FILE* ls = popen(("ls -A " + std::string(dir) + "/state/quarbo").c_str(), "r");
  char line[256];
  while (ls && fgets(line, sizeof line, ls)) listing += line;
  if (ls) pclose(ls);
  EXPECT_EQ(listing, "mappings\n");
  // rmdir takes only empty directories, hence the file first and then from the innermost outwards.
  std::remove(path.c_str());
  rmdir((std::string(dir) + "/state/quarbo").c_str());
  rmdir((std::string(dir) + "/state").c_str());
  rmdir(dir);
}

TEST(PlatformDplayRememberedMappings, LivesInTheUsersStateDirectory) {
  const char* home = getenv("HOME");
  // A copy, since changing the environment may invalidate the pointer getenv returned; afterwards
  // that pointer is only tested for null.
  const std::string savedHome = home ? home : "";
  setenv("XDG_STATE_HOME", "/s", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(dplay::RememberedMappingsPath(), "/s/quarbo/mappings");
  // A relative XDG_STATE_HOME counts as unset, so the path falls back to the one under HOME.
  setenv("XDG_STATE_HOME", "relative", 1);
  EXPECT_EQ(dplay::RememberedMappingsPath(), "/h/.local/state/quarbo/mappings");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(dplay::RememberedMappingsPath(), "/h/.local/state/quarbo/mappings");
  // With neither variable to build on, the result is an empty path and not one relative to the
  // working directory.
  unsetenv("HOME");
  EXPECT_EQ(dplay::RememberedMappingsPath(), "");
  if (home) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
