/*
 * Turns the raw command line into an exit code or the decision to start the game.
 * HandleCommandLine passes the line to ParseCommandLine, which judges the arguments
 * SplitCommandLine yields, one by one, and hands back a request. The request is then carried out:
 * text on stdout with code 0, an error line on stderr with code 2, or -1 and no output. Parsing
 * prints nothing itself, and no state is kept between calls.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include "app/about.h"

// Both come from the build: the version is the one the about box shows, the settings file
// is where the setup wizard remembers its choices.
#ifndef QUARBO_VERSION
#error "QUARBO_VERSION must be defined by the build"
#endif
#ifndef QUARBO_SETTINGS_FILE
#error "QUARBO_SETTINGS_FILE must be defined by the build"
#endif

namespace {

// QUARBO_SETTINGS_FILE is joined to its neighbours at compile time, so it must be defined as a
// string literal, quotes included.
const char kHelp[] =
    "Usage: quarbo [-h | --help | --version]\n"
    "Real-time multiplayer space combat on a LAN or over the internet. Enter on the title\n"
    "screen sets up a game: a player name, a connection, then host a session or join one.\n"
    "Over the internet, friends type the host's address into the address prompt. The host\n"
    "asks its router to forward its UDP port (the first free one of 47624 to 47639) and\n"
    "prints the address to give them, or which port to forward by hand;\n"
    "QUARBO_PORT_MAPPING=off leaves the router alone. See INTERNET PLAY in quarbo(6).\n"
    "\n"
    "Keys:\n"
    "  Enter                    on the title screen: set up a game\n"
    "  arrows, keypad 8 2 4 6   steer\n"
    "  Page Up / Page Down      faster / slower\n"
    "  Space                    fire\n"
    "  F1                       about box with the keys\n"
    "  F2                       sound on / off\n"
    "  F11                      fullscreen on the window's screen / back to a window\n"
    "  Alt+Enter                rebuild the window and all devices during a game\n"
    "  Esc                      quit\n"
    "\n"
    "Game controllers, plugged in at any time, stand for keys (each one steers):\n"
    "  Start                    Enter\n"
    "  d-pad, left stick        arrows (the stick from half its travel)\n"
    "  A (south button)         Space\n"
    "  right shoulder, trigger  Page Up\n"
    "  left shoulder, trigger   Page Down\n"
    "  A controller rumbles when your ship is destroyed, unless the sound is off.\n"
    "  In the setup wizard and the boxes the d-pad moves from control to control as Tab\n"
    "  and Shift+Tab do, and A presses the one chosen; Start presses nothing there.\n"
    "\n"
    "Settings: the last player name, connection and session name are kept in\n"
    "  $XDG_CONFIG_HOME/" QUARBO_SETTINGS_FILE " (~/.config/" QUARBO_SETTINGS_FILE
    " when that is unset).\n"
    "\n"
    "Options:\n"
    "  -h, --help print this help and exit\n"
    "  --version  print the version and build date and exit\n"
    "\n"
    "See quarbo(6).\n";

// The argument as it can be shown on one line: control bytes as \xNN.
std::string Printable(const std::string& arg) {
  std::string out;
  // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 text, pass unchanged;
  // as negative chars they would count as below 0x20. A newline, 0x0a, comes out as the four
  // characters \x0a.
  for (unsigned char c : arg) {
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

// The text goes into the message as it is, so callers escape whatever they quote from the user
// first.
CommandLineRequest Error(const std::string& text) {
  return {CommandLineAction::UsageError, "quarbo: " + text + " (try 'quarbo --help')"};
}

}  // namespace

// A null or blank line gives an empty list.
std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> args;
  const char* p = line ? line : "";
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string arg;
    // A quote only switches this flag and adds nothing, so "" still yields an empty argument, and
    // a quote left open runs to the end of the line.
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      // The run is counted before anything is stored, since its meaning depends on whether a quote
      // follows. With three backslashes and a quote, 3 / 2 stores one backslash and the odd one
      // makes the quote literal.
      size_t backslashes = 0;
      while (*p == '\\') {
        ++backslashes;
        ++p;
      }
      if (*p == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2) {
          arg += '"';
        } else {
          quoted = !quoted;
        }
        ++p;
      } else {
        arg.append(backslashes, '\\');
        // The backslashes may have ended at the terminator or at a separator, so both are tested
        // again; otherwise the loop could step past the end of the line.
        if (*p && (quoted || (*p != ' ' && *p != '\t'))) arg += *p++;
      }
    }
    args.push_back(arg);
  }
  return args;
}

CommandLineRequest ParseCommandLine(const char* line) {
  CommandLineRequest request;
  for (const std::string& arg : SplitCommandLine(line)) {
    CommandLineAction action;
    if (arg == "--help" || arg == "-h") {
      action = CommandLineAction::ShowHelp;
    } else if (arg == "--version") {
      action = CommandLineAction::ShowVersion;
    } else if (arg.rfind("--help=", 0) == 0 || arg.rfind("--version=", 0) == 0) {
      // Only the part before the equals sign is shown, so --help=x is reported as --help.
      return Error("option '" + arg.substr(0, arg.find('=')) + "' takes no value");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Error("unknown option '" + Printable(arg) + "'");
    } else {
      return Error("unexpected argument '" + Printable(arg) + "'");
    }
    // Play here means nothing has been chosen yet. The loop still goes on, so --help followed by a
    // bad argument is an error.
    if (request.action == CommandLineAction::Play) request.action = action;
  }
  return request;
}

std::string VersionLine() {
  // The about box's caption is "Quarbo <date> <time>"; its stamp is what follows the name.
  const char* caption = AboutCaption();
  const char* stamp = std::strchr(caption, ' ');
  // Without a space in the caption, the whole of it serves as the stamp.
  return std::string("Quarbo Ver. " QUARBO_VERSION " (built ") + (stamp ? stamp + 1 : caption) + ")";
}

int HandleCommandLine(const char* line) {
  const CommandLineRequest request = ParseCommandLine(line);
  switch (request.action) {
    case CommandLineAction::Play:
      // Negative, so that WinMain can tell it from an exit code.
      return -1;
    case CommandLineAction::ShowHelp:
      std::fputs(kHelp, stdout);
      return 0;
    case CommandLineAction::ShowVersion:
      std::printf("%s\n", VersionLine().c_str());
      return 0;
    case CommandLineAction::UsageError:
      std::fprintf(stderr, "%s\n", request.error.c_str());
      return 2;
  }
  return 2;
}
