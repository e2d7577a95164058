// Parser of the resource script: a small subset of the classic resource-script language
// (#include, #define, STRINGTABLE, file resources, DIALOG with the common controls).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/dialog_template.h"

namespace rescomp {

struct Resource {
  uint16_t typeId = 0;  // numbered type, or 0 with typeName
  std::string typeName;
  uint16_t id = 0;  // numbered resource, or 0 with name
  std::string name;
  std::vector<uint8_t> data;
};

// An included file may include others, this many deep at most.
constexpr int kMaxIncludeDepth = 8;

// Parses the text of the script at scriptPath; resource files are read from fileDir.
// `#include "file"` reads that file relative to the including one and parses it as script
// (a C header of #define lines and comments fits); `#pragma once` in a file keeps it from
// being read twice. Every file included is added to *included when it is given. On an
// error returns false with a message "line N: ..." in *error.
bool ParseScript(const std::string& text, const std::string& scriptPath, const std::string& fileDir,
                 std::vector<Resource>* out, std::string* error,
                 std::vector<std::string>* included = nullptr);

}  // namespace rescomp
