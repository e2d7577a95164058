// The resource compiler's #include: a file is read relative to the one that includes it,
// its #defines name resources of the including script, #pragma once reads it only once,
// and a missing file, an error inside it or a loop of includes is a clear error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/rescomp/script.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  std::map<std::string, std::string> files;  // path under the case's folder -> text
  bool ok;
  std::vector<int> stringIds;         // when ok: the string resources made, in order
  std::vector<std::string> included;  // when ok: the files read, under the folder
  std::string error;                  // when not ok: a part of the message
};

const Case kCases[] = {
    {"DefinesOfAnIncludedFileNameResources",
     {{"res/main.rc",
       "#include \"../ids/ids.h\"\nSTRINGTABLE\nBEGIN\n  IDS_A \"a\"\n  IDS_B \"b\"\nEND\n"},
      {"ids/ids.h", "// ids\n#pragma once\n#define IDS_A 7\n#define IDS_B 0x10  // sixteen\n"}},
     true,
     {7, 16},
     {"ids/ids.h"},
     ""},
    {"NestedIncludesAreRelativeToTheirIncluder",
     {{"main.rc", "#include \"sub/a.h\"\nSTRINGTABLE BEGIN IDS_C \"c\" END\n"},
      {"sub/a.h", "#include \"deeper/b.h\"\n"},
      {"sub/deeper/b.h", "#define IDS_C 3\n"}},
     true,
     {3},
     {"sub/a.h", "sub/deeper/b.h"},
     ""},
    {"PragmaOnceReadsAFileOnce",
     {{"main.rc", "#include \"t.h\"\n#include \"t.h\"\n"},
      {"t.h", "#pragma once\nSTRINGTABLE BEGIN 5 \"x\" END\n"}},
     true,
     {5},
     {"t.h"},
     ""},
    {"WithoutPragmaOnceAFileIsReadAgain",
     {{"main.rc", "#include \"t.h\"\n#include \"t.h\"\n"},
      {"t.h", "STRINGTABLE BEGIN 5 \"x\" END\n"}},
     false,
     {},
     {},
     "line 2: in "},
    {"AMissingFileIsAnError",
     {{"main.rc", "\n#include \"absent.h\"\n"}},
     false,
     {},
     {},
     "line 2: #include \"absent.h\": cannot read "},
    {"AnErrorInsideNamesTheIncludeAndTheLine",
     {{"main.rc", "#include \"bad.h\"\n"}, {"bad.h", "\n#define IDS_X oops\n"}},
     false,
     {},
     {},
     "bad.h: line 2: #define IDS_X needs a number"},
    {"ALoopOfIncludesStopsAtTheDepthBound",
     {{"main.rc", "#include \"loop.h\"\n"}, {"loop.h", "#include \"loop.h\"\n"}},
     false,
     {},
     {},
     "nested deeper than 8 files"},
    {"IncludeNeedsAQuotedName",
     {{"main.rc", "#include ids.h\n"}},
     false,
     {},
     {},
     "line 1: expected a quoted file name after #include"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RescompInclude : public testing::TestWithParam<Case> {};

TEST_P(RescompInclude, ReadsWhatTheScriptIncludes) {
  const Case& c = GetParam();
  const fs::path dir = fs::path(testing::TempDir()) / ("rescomp_" + std::string(c.name));
  fs::remove_all(dir);
  std::string script;
  std::string scriptPath;
  for (const auto& [path, text] : c.files) {
    fs::create_directories((dir / path).parent_path());
    std::ofstream(dir / path, std::ios::binary) << text;
    if (path.size() > 3 && path.substr(path.size() - 3) == ".rc") {
      script = text;
      scriptPath = (dir / path).string();
    }
  }
  std::vector<rescomp::Resource> out;
  std::string error;
  std::vector<std::string> included;
  const bool ok = rescomp::ParseScript(script, scriptPath, dir.string(), &out, &error, &included);
  ASSERT_EQ(ok, c.ok) << error;
  if (!ok) {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    return;
  }
  std::vector<int> ids;
  for (const rescomp::Resource& r : out)
    if (r.typeId == 6) ids.push_back(r.id);
  EXPECT_EQ(ids, c.stringIds);
  std::vector<std::string> expected;
  for (const std::string& f : c.included) expected.push_back((dir / f).lexically_normal().string());
  EXPECT_EQ(included, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RescompInclude, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
