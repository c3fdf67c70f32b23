// The command line of the operator programs: none goes on, --help tells what the
// program is, --version gives the suite's version, anything else is refused with
// the argument named.
#include "platform/arguments.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/version.h"

namespace {

// The two options count only when they stand alone; with a second argument the first one is named
// as unknown, even if it is --help.
TEST(Arguments, OnlyAnEmptyCommandLineStartsTheProgram) {
  struct Case {
    std::vector<std::string> args;
    bool goOn;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{}, true, 0, ""},
      {{"--help"}, false, 0, "Usage: orvik\n"},
      {{"-h"}, false, 0, "       orvik --help | --version\nThe measuring program. Start it"},
      {{"--help"}, false, 0, "      --version  the suite's version\n"},
      {{"--version"}, false, 0, "orvik (VX-3 operator suite) "},
      {{"--version", "--help"},
       false,
       platform::kUsageExitStatus,
       "unknown argument \"--version\""},
      {{"-V"}, false, platform::kUsageExitStatus, "but --help and --version"},
      {{"--bogus"}, false, platform::kUsageExitStatus, "orvik: unknown argument \"--bogus\""},
      {{"DATA"}, false, platform::kUsageExitStatus, "unknown argument \"DATA\""},
      {{"--help", "x"}, false, platform::kUsageExitStatus, "unknown argument \"--help\""},
      {{""}, false, platform::kUsageExitStatus, "unknown argument \"\""},
  };
  for (const Case& c : cases) {
    const platform::ArgumentCheck check =
        platform::checkNoArguments(c.args, "orvik", "The measuring program.");
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(check.goOn, c.goOn) << what;
    EXPECT_EQ(check.exitStatus, c.status) << what;
    // Only a part of the message is looked for, so several rows can test different pieces of the
    // same help. The empty text is found in any message, so the first row tests just goOn and the
    // status.
    EXPECT_NE(check.message.find(c.says), std::string::npos) << what << ": " << check.message;
  }
}

// Every line of the help fits an 80-column terminal.
TEST(Arguments, HelpLinesFitTheTerminal) {
  const platform::ArgumentCheck check = platform::checkNoArguments(
      {"--help"}, "vx3servr",
      "The service terminal. It reads the port from PARVX3.CFG in the current directory "
      "and appends the exchange to VX3.txt there.");
  std::size_t start = 0;
  while (start < check.message.size()) {
    const std::size_t end = check.message.find('\n', start);
    // Without this stop a missing line end would set start to npos + 1, which wraps to 0, and the
    // loop would never finish.
    ASSERT_NE(end, std::string::npos) << "the help ends with a line end";
    EXPECT_LE(end - start, 79u) << check.message.substr(start, end - start);
    start = end + 1;
  }
  // The text was passed without line ends, so the break between these two words shows that the
  // help wraps it at a blank.
  EXPECT_NE(check.message.find(
                "current\ndirectory and appends the exchange to VX3.txt there. Start it without "),
            std::string::npos)
      << check.message;
}

// --version names the program, the release number of the build and, from a git
// checkout, the revision.
TEST(Arguments, VersionNamesTheReleaseAndTheRevision) {
  const platform::ArgumentCheck check = platform::checkNoArguments({"--version"}, "vx3test", "");
  EXPECT_EQ(check.exitStatus, 0);
  // regex_match has to cover the whole message, the final line end included, so any extra text
  // fails; the revision part may be absent.
  EXPECT_TRUE(std::regex_match(
      check.message, std::regex("vx3test \\(VX-3 operator suite\\) [0-9]+\\.[0-9]+\\.[0-9]+"
                                "(, revision [0-9a-f]{12}(-dirty)?)?\n")))
      << check.message;
  EXPECT_NE(check.message.find(std::string(platform::suiteVersion())), std::string::npos);
}

}  // namespace
