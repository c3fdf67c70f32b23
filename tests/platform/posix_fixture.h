// A fresh temporary directory for the tests of the real backend, made the current
// directory for the test (the serial port, the printer and relative operator paths
// look there) and removed afterwards, with the old current directory restored.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "tests/support/sim_process.h"

namespace testing_support {

class PosixDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    oldDir_ = cwd;
    ::free(cwd);
    dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(::chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(oldDir_.c_str()), 0);
    removeTree(dir);
  }
  // The path of name in the temporary directory.
  std::string at(std::string_view name) const { return dir + "/" + std::string(name); }

  std::string dir;

 private:
  std::string oldDir_;
};

}  // namespace testing_support
