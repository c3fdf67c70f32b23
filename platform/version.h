// The version of the suite, one for every program: the release number from the
// build (project(VERSION) in CMakeLists.txt) and, when built from a git checkout,
// the revision it was built from.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The release, such as "2.1.0".
std::string_view suiteVersion();

// The git revision of the build, such as "7dfa98d1c2e4" ("7dfa98d1c2e4-dirty"
// with changes not committed); empty for a build outside git, from a tarball.
std::string_view suiteRevision();

// What --version prints, one line: "orvik (VX-3 operator suite) 2.1.0" and
// ", revision 7dfa98d1c2e4" when there is one.
std::string versionText(std::string_view program);

}  // namespace platform
