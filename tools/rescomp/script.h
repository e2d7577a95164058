// Parser of the resource script: a small subset of the classic resource-script language
// (#define, STRINGTABLE, file resources, DIALOG with the common controls).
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

// Parses the script text; files are read from fileDir. On an error returns false with a
// message "line N: ..." in *error.
bool ParseScript(const std::string& text, const std::string& fileDir, std::vector<Resource>* out,
                 std::string* error);

}  // namespace rescomp
