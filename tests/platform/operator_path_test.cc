// Paths typed by the operator in DOS form, resolved against a temporary tree:
// either separator, components matched without regard to case, missing ones kept
// as typed, and drive letters through the links in ~/.vx3/drives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tests/platform/posix_fixture.h"

namespace {

using platform::resolveOperatorPath;

// Resolves typed DOS paths against a small tree that includes a home directory with drive links,
// and compares the host path text exactly. SetUp builds the tree and points HOME at it, since the
// drive links are looked up there; TearDown puts HOME back for whatever runs next in the process.
class OperatorPathTest : public testing_support::PosixDirTest {
 protected:
  void SetUp() override {
    PosixDirTest::SetUp();
    makeDir("data");
    makeDir("data/Set1");
    makeFile("data/Set1/Rock.VX3");
    makeDir("cdrive");
    makeDir("cdrive/DATA");
    makeDir("home/.vx3/drives");
    // One link name is in capitals and one in small letters, so drive letters must match in either
    // case. F: leads to a target that does not exist.
    makeLink(at("cdrive"), "home/.vx3/drives/C:");
    makeLink(at("cdrive/DATA"), "home/.vx3/drives/e:");
    makeLink(at("nowhere"), "home/.vx3/drives/F:");
    if (const char* home = std::getenv("HOME")) {
      // Copied, because setenv below may invalidate the pointer from getenv. An empty optional
      // means HOME was unset, which differs from set but empty.
      oldHome_ = home;
    }
    setenv("HOME", at("home").c_str(), 1);
  }
  void TearDown() override {
    if (oldHome_) {
      setenv("HOME", oldHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    PosixDirTest::TearDown();
  }
  void makeDir(const std::string& name) {
    std::string err;
    ASSERT_TRUE(platform::makeDirectories(at(name), &err)) << err;
  }
  void makeFile(const std::string& name) {
    std::string err;
    ASSERT_TRUE(platform::replaceFileAtomically(at(name), "", &err)) << err;
  }
  void makeLink(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), at(name).c_str()), 0) << name;
  }
  std::string resolve(const std::string& typed) {
    std::string host;
    std::string err;
    EXPECT_TRUE(resolveOperatorPath(typed, &host, &err)) << typed << ": " << err;
    return host;
  }

 private:
  std::optional<std::string> oldHome_;
};

TEST_F(OperatorPathTest, RelativePathsMatchWithoutRegardToCase) {
  struct Case {
    const char* typed;
    const char* host;
  };
  // After the first missing component the rest stays as typed: NEWSET is absent, so SET1 is not
  // turned into Set1. A ".." removes the component before it even if that does not exist, and any
  // left over at the start are kept.
  const Case cases[] = {
      {"DATA\\SET1\\ROCK.VX3", "data/Set1/Rock.VX3"},
      {"data/set1/rock.vx3", "data/Set1/Rock.VX3"},
      {"DATA/SET1\\NEW.VX3", "data/Set1/NEW.VX3"},
      {"NEWDIR\\SUB\\X.VX3", "NEWDIR/SUB/X.VX3"},
      {"DATA\\NEWSET\\SET1", "data/NEWSET/SET1"},
      {"DATA\\\\SET1\\", "data/Set1"},
      {".\\DATA", "data"},
      {"DATA\\..\\DATA", "data"},
      {"NEWDIR\\..\\DATA\\SET1", "data/Set1"},
      {"DATA\\SET1\\..\\..", "."},
      {"..\\NO-SUCH-VX3-DIR", "../NO-SUCH-VX3-DIR"},
      {"DATA\\..\\..\\..\\NO-SUCH-VX3-DIR", "../../NO-SUCH-VX3-DIR"},
      {"DATA\\SET1\\ROCK.VX3\\SUB", "data/Set1/Rock.VX3/SUB"},
      {"", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve(c.typed), c.host) << c.typed;
  }
}

TEST_F(OperatorPathTest, AnExactNameIsPreferredToOneThatDiffersInCase) {
  makeDir("Data");
  EXPECT_EQ(resolve("data"), "data");
  EXPECT_EQ(resolve("Data"), "Data");
  // Neither spelled as typed: the first in sorted order.
  EXPECT_EQ(resolve("DATA"), "Data");
}

TEST_F(OperatorPathTest, AbsolutePathsMatchFromTheRoot) {
  std::string upper = dir;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::replace(upper.begin(), upper.end(), '/', '\\');
  // The directories above the temporary one are in capitals too, so every component from the root
  // down has to be matched.
  EXPECT_EQ(resolve(upper + "\\DATA\\SET1"), dir + "/data/Set1");
  EXPECT_EQ(resolve("\\"), "/");
  EXPECT_EQ(resolve("\\..\\.."), "/");
}

TEST_F(OperatorPathTest, DrivesGoThroughTheirLinks) {
  const std::string drives = at("home/.vx3/drives");
  EXPECT_EQ(resolve("C:\\DATA\\X1.VX3"), drives + "/C:/DATA/X1.VX3");
  // Without a separator after the colon the path still starts at the root of the drive. Results
  // keep the link's path instead of its target.
  EXPECT_EQ(resolve("c:data"), drives + "/C:/DATA");
  EXPECT_EQ(resolve("C:\\"), drives + "/C:");
  EXPECT_EQ(resolve("E:\\new"), drives + "/e:/new");
  // ".." stops at the root of the drive.
  EXPECT_EQ(resolve("C:\\..\\..\\DATA"), drives + "/C:/DATA");
}

TEST_F(OperatorPathTest, ADriveWithoutAMappingDoesNotExist) {
  // D: has no link and F: has a dangling one; both are refused with the drive named.
  for (const char* typed : {"D:\\DATA", "F:\\DATA"}) {
    std::string host;
    std::string err;
    EXPECT_FALSE(resolveOperatorPath(typed, &host, &err)) << typed;
    EXPECT_NE(err.find(std::string(typed, 2)), std::string::npos) << err;
  }
}

}  // namespace
