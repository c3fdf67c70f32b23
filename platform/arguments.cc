#include "platform/arguments.h"

#include "platform/version.h"

namespace platform {
namespace {

// Text broken at blanks into lines of at most width characters.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out;
  std::size_t lineStart = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t blank = text.find(' ', pos);
    const std::size_t end = blank == std::string::npos ? text.size() : blank;
    if (end - lineStart > width && pos > lineStart) {
      out.back() = '\n';
      lineStart = pos;
    }
    out.append(text, pos, end - pos);
    out += end < text.size() ? " " : "";
    pos = end + 1;
  }
  return out + "\n";
}

}  // namespace

ArgumentCheck checkNoArguments(const std::vector<std::string>& args, std::string_view program,
                               std::string_view about) {
  ArgumentCheck check;
  if (args.empty()) {
    return check;
  }
  check.goOn = false;
  const std::string name(program);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    check.message = "Usage: " + name + "\n       " + name + " --help | --version\n" +
                    wrapped(std::string(about) +
                                " Start it without options in the directory "
                                "that holds its files; see " +
                                name + "(1).",
                            79) +
                    "\n  -h, --help     this text\n      --version  the suite's version\n";
    return check;
  }
  if (args.size() == 1 && args[0] == "--version") {
    check.message = versionText(program);
    return check;
  }
  check.exitStatus = kUsageExitStatus;
  check.message = name + ": unknown argument \"" + args[0] + "\": " + name +
                  " takes no options or arguments but --help and --version; start it "
                  "without any in the directory that holds its files (" +
                  name + " --help says which)\n";
  return check;
}

}  // namespace platform
