// The fixture of the tests that run the whole iarmeval program: a scratch
// directory, files written into it, a run with its standard output and
// messages kept.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "iarmeval/app.h"

namespace iarmeval_testing {

namespace fs = std::filesystem;

// Each test gets an emptied directory before it starts and loses it afterwards, and in between it
// writes input there, runs the program inside the test process and looks at what came out. A run
// replaces the kept output and messages of the run before, so they must be checked or copied
// before the next one.
inline std::string crlf(const std::string& line) {
  return line + "\r\n";
}

class IarmevalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("iarmeval_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory of this name can be left from a run that was broken off; if there is none,
    // remove_all does nothing.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string write(const std::string& name, const std::string& data) const {
    // The temporary stream is closed at the end of this statement, so the data is in the file
    // before the path is returned. Binary mode keeps "\r\n" as given.
    std::ofstream(path(name), std::ios::binary) << data;
    return path(name);
  }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened reads as an empty string, with no failure reported here.
    text << in.rdbuf();
    return text.str();
  }

  int run(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = iarmeval::runIarmeval(args, in, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    // A '\r' before the line end stays in the line, and a last line without '\n' still counts.
    for (std::string line; std::getline(in, line);) {
      all.push_back(line);
    }
    return all;
  }

  // No output holds a number that does not exist.
  static void expectNoNonNumbers(const std::string& text) {
    // The search is by plain substring, so a word such as "info" in the text fails as well.
    for (const char* never : {"nan", "NaN", "inf", "Inf", "NAN", "INF"}) {
      EXPECT_EQ(text.find(never), std::string::npos) << never << " in:\n" << text;
    }
  }

  fs::path dir_;
  std::string out_;
  std::string err_;
};

}  // namespace iarmeval_testing
