// The command line of the operator programs: none goes on, --help tells what the
// program is, anything else is refused with the argument named.
#include "platform/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
      {{"-h"}, false, 0, "takes no options or arguments"},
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
    EXPECT_NE(check.message.find(c.says), std::string::npos) << what << ": " << check.message;
  }
}

}  // namespace
