// The command line of the operator programs. They take no arguments: each works
// in the current directory with the files it finds there. "--help" says so and
// "--version" gives the suite's version; any other argument is refused, so that
// a mistyped option is never silently ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ArgumentCheck {
  bool goOn = true;     // no argument: the program starts
  int exitStatus = 0;   // otherwise the status to end with
  std::string message;  // and the text for stdout (--help, --version) or stderr
};

// program is the program's name, about one line on what it is and the files it
// uses in the current directory.
ArgumentCheck checkNoArguments(const std::vector<std::string>& args, std::string_view program,
                               std::string_view about);

// The exit status of a refused command line, as for a usage error.
inline constexpr int kUsageExitStatus = 2;

}  // namespace platform
