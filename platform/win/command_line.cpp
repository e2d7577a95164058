/*
 * Joins the arguments in order into one growing string; an argument that needs no quoting is
 * appended as it stands, and any other is copied with its runs of backslashes counted first.
 */
#include "platform/win/command_line.h"

#include <cstring>

namespace platform {

namespace {

void AppendQuoted(std::string& out, const char* arg) {
  if (*arg && !std::strpbrk(arg, " \t\n\v\"")) {
    out += arg;
    return;
  }
  out += '"';
  for (const char* p = arg;; ++p) {
    size_t backslashes = 0;
    while (*p == '\\') {
      ++backslashes;
      ++p;
    }
    if (*p == '\0') {
      // Doubled, so that the closing quote stays a quote.
      out.append(backslashes * 2, '\\');
      break;
    }
    if (*p == '"') {
      // Two backslashes before a quote become five: four stand for the pair, the fifth escapes the
      // quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += *p;
  }
  out += '"';
}

}  // namespace

std::string JoinCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    AppendQuoted(line, argv[i]);
  }
  return line;
}

}  // namespace platform
