// quarbo_rescomp SCRIPT FILEDIR OUTPUT.cpp SYMBOL MODULENAME [DEPFILE]
// Writes OUTPUT.cpp defining `const platform::ResourceModule SYMBOL` for the module, and
// with DEPFILE a make-style list of the files the script includes, for the build.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/rescomp/script.h"

namespace {

std::string cString(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      o += buf;
    } else {
      o += char(c);
    }
  }
  return o + "\"";
}

// A path as a make rule writes it: spaces and # escaped.
std::string makePath(const std::string& path) {
  std::string o;
  for (char c : path) {
    if (c == ' ' || c == '#') o += '\\';
    if (c == '$') o += '$';
    o += c;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s SCRIPT FILEDIR OUTPUT SYMBOL MODULENAME [DEPFILE]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<rescomp::Resource> res;
  std::string error;
  std::vector<std::string> included;
  if (!rescomp::ParseScript(text.str(), argv[1], argv[2], &res, &error, &included)) {
    std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str());
    return 1;
  }

  std::ostringstream o;
  o << "// Made by quarbo_rescomp from " << argv[1] << ". Do not edit.\n";
  o << "#include \"platform/win/resource.h\"\n\nnamespace {\n";
  for (size_t i = 0; i < res.size(); ++i) {
    o << "alignas(8) const uint8_t r" << i << "[" << (res[i].data.empty() ? 1 : res[i].data.size())
      << "] = {";
    for (size_t k = 0; k < res[i].data.size(); ++k) {
      if (k % 24 == 0) o << "\n ";
      o << ' ' << unsigned(res[i].data[k]) << ',';
    }
    if (res[i].data.empty()) o << "0";
    o << "\n};\n";
  }
  o << "const platform::ResourceEntry entries[] = {\n";
  for (size_t i = 0; i < res.size(); ++i) {
    const rescomp::Resource& r = res[i];
    o << "  {" << r.typeId << ", " << (r.typeName.empty() ? "nullptr" : cString(r.typeName)) << ", "
      << r.id << ", " << (r.name.empty() ? "nullptr" : cString(r.name)) << ", r" << i << ", "
      << r.data.size() << "u},\n";
  }
  o << "};\n}  // namespace\n\n";
  o << "const platform::ResourceModule " << argv[4] << " = {" << cString(argv[5])
    << ", entries, sizeof entries / sizeof entries[0]};\n";

  std::ofstream out(argv[3], std::ios::binary);
  out << o.str();
  if (!out.good()) {
    std::fprintf(stderr, "%s: cannot write\n", argv[3]);
    return 1;
  }
  if (argc == 7) {
    std::ofstream dep(argv[6], std::ios::binary);
    dep << makePath(argv[3]) << ":";
    for (const std::string& path : included) dep << " " << makePath(path);
    dep << "\n";
    if (!dep.good()) {
      std::fprintf(stderr, "%s: cannot write\n", argv[6]);
      return 1;
    }
  }
  return 0;
}
