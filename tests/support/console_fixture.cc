/*
 * Ties the fixture's console to its test backend and reads the screen from two places: row,
 * fullRow and color ask the console's own model, while shownRow asks the backend.
 */
#include "tests/support/console_fixture.h"

#include "platform/keys.h"

namespace testing_support {

std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

ConsoleFixture::ConsoleFixture() {
  console::initConsole(con, &plat);
}

std::string ConsoleFixture::row(int n) const {
  return trimRight(console::rowText(con, n));
}

std::string ConsoleFixture::fullRow(int n) const {
  return console::rowText(con, n);
}

std::string ConsoleFixture::shownRow(int n) const {
  return trimRight(plat.screenRow(n));
}

int ConsoleFixture::color(int r, int c) const {
  return console::cellColor(con, r, c);
}

std::string ConsoleFixture::screenDump() const {
  std::string dump;
  for (int r = 1; r <= console::kRows; ++r) {
    const std::string text = row(r);
    if (!text.empty()) {
      dump += std::to_string(r) + ": " + text + "\n";
    }
  }
  return dump;
}

void ConsoleFixture::typeLine(std::string_view text) {
  type(text);
  press(platform::kKeyEnter);
}

// ScriptExhausted is the one exception turned into false; others pass through to the caller. A run
// that returns true leaves lastExhaustion as it was, so read it after false.
bool ConsoleFixture::run(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::ScriptExhausted& e) {
    lastExhaustion = e.reason;
    return false;
  }
  return true;
}

}  // namespace testing_support
