// PARVX3.CFG on ORVIK's screen: the messages of a file that is missing or damaged
// (which is never written over) and of one that cannot be written.
#include "orvik/parameters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "config/parameter_file.h"
#include "platform/files.h"
#include "tests/support/console_fixture.h"

namespace orvik {
namespace {

// The path comes from __FILE__, as the compiler was given it, so a relative one resolves against
// the working directory at the time of the call. A failed read is recorded as a test failure, but
// the function still returns whatever text holds.
std::string goldenText() {
  // Two parent_path steps lead from tests/orvik/parameters_test.cc to tests, and from there down
  // to config/golden.
  const std::filesystem::path golden = std::filesystem::path(__FILE__).parent_path().parent_path() /
                                       "config" / "golden" / "PARVX3.CFG";
  std::string text;
  std::string err;
  EXPECT_TRUE(platform::readWholeFile(golden.string(), 1 << 20, &text, &err)) << err;
  return text;
}

// The values of the golden file.
config::ParameterSet knownSet(const std::string& golden) {
  // The two flags are discarded; only a text that fails to parse fails the test.
  config::ParameterSet p;
  bool ready = false;
  bool illegal = false;
  std::string err;
  EXPECT_TRUE(config::parseParameterText(golden, &p, &ready, &illegal, &err)) << err;
  return p;
}

// text with its line n (1..13) replaced by line.
std::string withLine(const std::string& text, int n, const std::string& line) {
  std::size_t start = 0;
  for (int k = 1; k < n; ++k) {
    start = text.find("\r\n", start) + 2;
  }
  // The tail begins at the old line's own CR LF, so the replacement is passed without an ending.
  return text.substr(0, start) + line + text.substr(text.find("\r\n", start));
}

// Gives each test an empty working directory of its own, since the parameter file is opened by its
// bare name. The tests put a file there, run the read or write on the console, then compare screen
// rows and the bytes on disk.
class ParameterFileOnConsole : public testing_support::ConsoleFixture {
 protected:
  ParameterFileOnConsole() {
    // Must come before the change of directory below, which would break a relative __FILE__ path.
    golden_ = goldenText();
    saved_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("parameter_file_test_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ParameterFileOnConsole() override {
    // Leaves the directory before it is deleted, so the next test starts in one that exists.
    std::filesystem::current_path(saved_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
  }
  void putFile(const std::string& text) {
    std::string err;
    // A failed ASSERT here returns from putFile only; the calling test goes on.
    ASSERT_TRUE(platform::replaceFileAtomically(config::kParameterFileName, text, &err)) << err;
  }
  std::string fileText() {
    std::string text;
    std::string err;
    EXPECT_TRUE(platform::readWholeFile(config::kParameterFileName, 1 << 20, &text, &err)) << err;
    return text;
  }

  std::string golden_;
  std::filesystem::path saved_;
  std::filesystem::path dir_;
};

TEST_F(ParameterFileOnConsole, MissingFileMessage) {
  // Starting on row 5 shows that the message begins at the cursor, not at the top of the screen.
  console::placeCursor(con, 5, 1);
  config::ParameterSet p;
  bool ready = false;
  bool illegal = false;
  bool ok = true;
  ASSERT_TRUE(run([&] { ok = readParameters(con, p, &ready, &illegal); }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(row(5), "### Parameter Configuration File  PARVX3.CFG is missing or damaged");
  EXPECT_EQ(row(6), "");
  EXPECT_EQ(row(7), "--> Copy the file to current directory.");
  EXPECT_EQ(bells(), 1);
}

TEST_F(ParameterFileOnConsole, DamagedFileIsNotReplaced) {
  std::string damaged = golden_.substr(0, 300);
  putFile(damaged);
  config::ParameterSet p;
  bool ready = false;
  bool illegal = false;
  bool ok = true;
  ASSERT_TRUE(run([&] { ok = readParameters(con, p, &ready, &illegal); }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(row(1), "### Parameter Configuration File  PARVX3.CFG is missing or damaged");
  EXPECT_EQ(fileText(), damaged);
}

TEST_F(ParameterFileOnConsole, MessageNamesTheWrongLine) {
  const std::string damaged = withLine(golden_, 7, "  fast Speed of Rotation");
  putFile(damaged);
  config::ParameterSet p;
  bool ready = false;
  bool illegal = false;
  bool ok = true;
  ASSERT_TRUE(run([&] { ok = readParameters(con, p, &ready, &illegal); }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(row(1), "### Parameter Configuration File  PARVX3.CFG is missing or damaged");
  EXPECT_EQ(row(2), "### PARVX3.CFG line 7: a number does not read");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), "--> Copy the file to current directory.");
  EXPECT_EQ(fileText(), damaged);
}

TEST_F(ParameterFileOnConsole, WriteThenRead) {
  // A longer file is replaced whole by thirteen lines.
  putFile(golden_ + golden_);
  config::ParameterSet written = knownSet(golden_);
  written.comPort = 1;
  bool ok = false;
  ASSERT_TRUE(run([&] { ok = writeParameters(con, written); }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(fileText(), config::parameterFileText(written));
  config::ParameterSet p;
  bool ready = false;
  // Starts as true so that the check below proves the read cleared it.
  bool illegal = true;
  ASSERT_TRUE(run([&] { ok = readParameters(con, p, &ready, &illegal); }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(config::parameterFileText(p), config::parameterFileText(written));
  EXPECT_FALSE(illegal);
  EXPECT_EQ(row(1), "");
}

TEST_F(ParameterFileOnConsole, WriteFailureShowsAMessage) {
  // A directory in the way of the file: it cannot be replaced.
  std::filesystem::create_directory(config::kParameterFileName);
  bool ok = true;
  ASSERT_TRUE(run([&] { ok = writeParameters(con, knownSet(golden_)); }));
  EXPECT_FALSE(ok);
  // Only the first 40 characters are compared, which is why the text stops inside a word.
  EXPECT_EQ(row(1).substr(0, 40), "### Parameter file PARVX3.CFG not writte");
  EXPECT_TRUE(std::filesystem::is_directory(config::kParameterFileName));
}

}  // namespace
}  // namespace orvik
