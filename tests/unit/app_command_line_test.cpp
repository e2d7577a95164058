// The command line: the arguments survive the trip through the one-string command line
// that WinMain gets, and each line asks for what it should.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/about.h"
#include "app/command_line.h"
#include "platform/win/command_line.h"

namespace {

// These tests join arguments into one command line, split it back, parse it into a request, and
// compare the version line with the resource script and the about box. JoinArgs puts a program
// name in front as argv[0]; the split result is compared with args alone, so the join has to leave
// that name out. args is taken by value because argv needs writable characters, and the pointers
// hold since the vector isn't changed after they are taken.
std::string JoinArgs(std::vector<std::string> args) {
  std::vector<char*> argv = {const_cast<char*>("quarbo")};
  for (std::string& a : args) argv.push_back(a.data());
  return platform::JoinCommandLine(int(argv.size()), argv.data());
}

TEST(CommandLine, ArgumentsSplitBackAsGiven) {
  // No argument and one empty argument must stay different, so an empty one has to leave a trace
  // in the line. The case ending in a space and a backslash needs quotes for the space, and then
  // its last backslash must not escape the closing quote.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--version"},
      {""},
      {"", ""},
      {"two words"},
      {"tab\there"},
      {"new\nline"},
      {"a\"b"},
      {"\""},
      {"\\"},
      {"trailing\\"},
      {"trailing and space\\"},
      {"\\\\server\\share"},
      {"a\\\"b"},
      {"a\\\\\"b"},
      {"\\\"\\\\\""},
      {"x", "", "y z", "--help"},
      {"ü 日本語"},
  };
  for (const auto& args : cases) {
    const std::string line = JoinArgs(args);
    EXPECT_EQ(SplitCommandLine(line.c_str()), args) << "line: " << line;
  }
}

TEST(CommandLine, SplitsLinesTypedTheWindowsWay) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Backslashes count as escapes only in front of a quote: a\\b keeps both, while in a\\"b c" the
  // pair becomes one backslash and the quote opens, giving the single argument a\b c.
  const Case cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"a  b\tc", {"a", "b", "c"}},
      {"\"a b\"c d", {"a bc", "d"}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\"b", {"a\"b"}},
      {"\"unclosed quote", {"unclosed quote"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << "line: " << c.line;
  EXPECT_TRUE(SplitCommandLine(nullptr).empty());
}

TEST(CommandLine, AsksForWhatTheArgumentsSay) {
  struct Case {
    std::vector<std::string> args;
    CommandLineAction action;
    const char* error;  // the whole line for a usage error
  };
  // The first option decides the action, so -h before --version shows help and the other order the
  // version. Later arguments are still checked: --help x is an error.
  const Case cases[] = {
      {{}, CommandLineAction::Play, ""},
      {{"--help"}, CommandLineAction::ShowHelp, ""},
      {{"-h"}, CommandLineAction::ShowHelp, ""},
      {{"-h", "--version"}, CommandLineAction::ShowHelp, ""},
      {{"-h=x"}, CommandLineAction::UsageError,
       "quarbo: unknown option '-h=x' (try 'quarbo --help')"},
      {{"-H"}, CommandLineAction::UsageError, "quarbo: unknown option '-H' (try 'quarbo --help')"},
      {{"--version"}, CommandLineAction::ShowVersion, ""},
      {{"--version", "--help"}, CommandLineAction::ShowVersion, ""},
      {{"--bogus"}, CommandLineAction::UsageError,
       "quarbo: unknown option '--bogus' (try 'quarbo --help')"},
      {{"--version=x"}, CommandLineAction::UsageError,
       "quarbo: option '--version' takes no value (try 'quarbo --help')"},
      {{"-"}, CommandLineAction::UsageError, "quarbo: unexpected argument '-' (try 'quarbo --help')"},
      {{""}, CommandLineAction::UsageError, "quarbo: unexpected argument '' (try 'quarbo --help')"},
      {{"--help", "x"}, CommandLineAction::UsageError,
       "quarbo: unexpected argument 'x' (try 'quarbo --help')"},
      {{"--x\n\x1b[2J"}, CommandLineAction::UsageError,
       "quarbo: unknown option '--x\\x0a\\x1b[2J' (try 'quarbo --help')"},
  };
  for (const Case& c : cases) {
    const std::string line = JoinArgs(c.args);
    const CommandLineRequest request = ParseCommandLine(line.c_str());
    EXPECT_EQ(request.action, c.action) << "line: " << line;
    EXPECT_EQ(request.error, c.error) << "line: " << line;
  }
}

// The version is the about box's text in the resource script, the stamp its caption's.
TEST(CommandLine, VersionLineIsTheAboutBoxs) {
  std::ifstream rc(QUARBO_SOURCE_DIR "/resources/quarbo.rc");
  const std::string script((std::istreambuf_iterator<char>(rc)), std::istreambuf_iterator<char>());
  const size_t at = script.find("\"Quarbo Ver. ");
  // The match starts at the opening quote, so the search for the closing one begins a character
  // later and the substring drops both.
  ASSERT_NE(at, std::string::npos);
  const size_t end = script.find('"', at + 1);
  const std::string version = script.substr(at + 1, end - at - 1);
  const std::string caption = AboutCaption();
  ASSERT_EQ(caption.rfind("Quarbo ", 0), 0u);
  // "Quarbo " is 7 characters long, so substr(7) leaves just the date and time.
  EXPECT_EQ(VersionLine(), version + " (built " + caption.substr(7) + ")");
}

}  // namespace
