/*
 * Decides from the argument list alone whether a program may start. No argument keeps the defaults
 * of ArgumentCheck and lets it run; anything else clears goOn and fills in the message.
 */
#include "platform/arguments.h"

namespace platform {

ArgumentCheck checkNoArguments(const std::vector<std::string>& args, std::string_view program,
                               std::string_view about) {
  ArgumentCheck check;
  if (args.empty()) {
    return check;
  }
  check.goOn = false;
  const std::string name(program);
  // Help counts only as the sole argument; exitStatus stays 0, so asking for it ends as a success.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    check.message = "Usage: " + name + "\n" + std::string(about) + "\n" + name +
                    " takes no options or arguments.\n";
    return check;
  }
  check.exitStatus = kUsageExitStatus;
  check.message = name + ": unknown argument \"" + args[0] + "\": " + name +
                  " takes no options or arguments; start it without any in the directory "
                  "that holds its files (" +
                  name + " --help says which)\n";
  return check;
}

}  // namespace platform
