// resolveOperatorPath of files.h: the operator types DOS-style paths ("C:\DATA\X1",
// "data/x1"), possibly upper-cased; the host has case-sensitive names and no drive
// letters. Each component that exists is taken with its host spelling, the rest
// as typed, and a drive letter goes through its link in ~/.vx3/drives.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/files.h"

namespace platform {
namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string joinPath(const std::string& base, std::string_view name) {
  if (base.empty()) {
    return std::string(name);
  }
  return base.back() == '/' ? base + std::string(name) : base + "/" + std::string(name);
}

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return home;
  }
  const passwd* pw = ::getpwuid(::getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

// The host spelling of name in dir ("" is the current directory): the name itself
// when it exists, else the first entry (in sorted order) that differs only in
// case. False when there is none.
bool findEntry(const std::string& dir, std::string_view name, std::string* found) {
  struct stat st {};
  std::string exact = joinPath(dir, name);
  if (::lstat(exact.c_str(), &st) == 0) {
    *found = std::string(name);
    return true;
  }
  std::vector<std::string> names;
  std::string ignored;
  if (!listDirectory(dir.empty() ? "." : dir, &names, &ignored)) {
    return false;
  }
  for (const std::string& entry : names) {
    if (sameIgnoringCase(entry, name)) {
      *found = entry;
      return true;
    }
  }
  return false;
}

}  // namespace

bool resolveOperatorPath(std::string_view typed, std::string* hostPath, std::string* err) {
  std::string path;
  std::string_view rest = typed;
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    const std::string drives = homeDirectory() + "/.vx3/drives";
    std::string link;
    if (!findEntry(drives, std::string(1, letter) + ":", &link) ||
        !directoryExists(joinPath(drives, link))) {
      *err = std::string("Drive ") + letter + ": does not exist (no link " + letter +
             ": in ~/.vx3/drives)";
      return false;
    }
    // "X:NAME" and "X:\NAME" both start at the root of the drive.
    path = joinPath(drives, link);
    rest.remove_prefix(2);
  } else if (!rest.empty() && isSeparator(rest.front())) {
    path = "/";
  }

  // "." and ".." are taken by name, as DOS takes them: ".." drops the component
  // before it (one that does not exist yet too) and never climbs above the root
  // of a drive or of the file system; only a relative path may start with "..".
  const std::string root = path;
  struct Component {
    std::string name;
    bool exists;
  };
  std::vector<Component> components;
  auto joined = [&root, &components] {
    std::string result = root;
    for (const Component& c : components) {
      result = joinPath(result, c.name);
    }
    return result;
  };
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !isSeparator(rest[end])) {
      ++end;
    }
    std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty() || component == ".") {
      continue;
    }
    if (component == "..") {
      if (!components.empty() && components.back().name != "..") {
        components.pop_back();
      } else if (root.empty()) {
        components.push_back({"..", true});
      }
      continue;
    }
    // Below a missing component everything is kept as typed.
    const bool parentExists = components.empty() || components.back().exists;
    std::string found;
    if (parentExists && findEntry(joined(), component, &found)) {
      components.push_back({found, true});
    } else {
      components.push_back({std::string(component), false});
    }
  }
  path = joined();
  *hostPath = path.empty() ? "." : path;
  return true;
}

}  // namespace platform
