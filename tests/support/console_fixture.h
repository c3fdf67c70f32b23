// A test backend and a console on it, with verbs for screen tests: the text and
// colour of a cell of the console's model, key presses, and a run of a piece of
// program that ends when the script runs out. Tests of whole programs, which own
// their console, read the presented screen through shownRow instead.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/test_platform.h"

namespace testing_support {

class ConsoleFixture : public ::testing::Test {
 protected:
  ConsoleFixture();

  // Text of row 1..25 of the console's model without trailing blanks.
  std::string row(int n) const;
  // The same, all 80 columns.
  std::string fullRow(int n) const;
  // Text of a row as last presented on the test backend, without trailing blanks.
  std::string shownRow(int n) const;
  int color(int r, int c) const;
  // Every row that is not blank, numbered, for failure messages.
  std::string screenDump() const;

  void press(int key) { plat.pressKey(key); }
  void pressAt(double time, int key) { plat.pressKeyAt(time, key); }
  void pressF(int n) { plat.pressF(n); }
  void type(std::string_view text) { plat.typeText(text); }
  // The text and Enter.
  void typeLine(std::string_view text);
  void advance(double seconds) { plat.advance(seconds); }
  int bells() const { return plat.bellCount(); }

  // Runs body until it returns (true) or the backend runs out of script (false).
  bool run(const std::function<void()>& body);

  platform::TestPlatform plat;
  console::Console con;
  std::string lastExhaustion;
};

// A row's text without trailing blanks.
std::string trimRight(std::string text);

}  // namespace testing_support
