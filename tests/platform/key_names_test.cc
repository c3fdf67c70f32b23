// Every key that a PC keyboard gives as character 0 and a scan code, from what a
// terminal reports (an xterm's function key numbers, its names of the modified
// cursor keys, Esc before a character for Alt) to the two characters the
// service terminal sends. The table is the one in docs/keys.md.
#include "platform/key_names.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/keys.h"

namespace {

using platform::altKey;
using platform::keyOfTerminalFunctionKey;
using platform::keyOfTerminalKeyName;

// Pairs each key code the platform layer derives from terminal input with the scan code expected
// for it, then checks that the console turns the key code into character 0 and that scan code. The
// table is built by calling the platform functions, so one row covers the whole way from terminal
// report to bytes sent. Separate tests cover keys that stay characters, the Alt and Ctrl flags,
// and the joining of Esc with the character after it.
struct Row {
  const char* what;
  int key;  // the platform's key code of what the terminal reported
  int scan;
};

// Rows are built at run time because most key codes come from the functions under test. A
// combination the PC keyboard has no code of its own for appears with the scan code of the key it
// is treated as.
std::vector<Row> extendedKeyTable() {
  std::vector<Row> rows;
  const auto fn = [&rows](const char* what, int terminalNumber, int scan) {
    rows.push_back({what, keyOfTerminalFunctionKey(terminalNumber), scan});
  };
  // The terminal numbers function keys in blocks of twelve: plain from 1, Shift from 13, Ctrl from
  // 25, Ctrl+Shift from 37, Alt from 49. For k = 3, Ctrl gives terminal number 27 and scan code
  // 96.
  for (int k = 1; k <= 10; ++k) {
    fn("F1..F10", k, 58 + k);
    fn("Shift+F1..F10", 12 + k, 83 + k);
    fn("Ctrl+F1..F10", 24 + k, 93 + k);
    fn("Ctrl+Shift+F1..F10 (as Ctrl)", 36 + k, 93 + k);
    fn("Alt+F1..F10", 48 + k, 103 + k);
  }
  // F11 and F12 stand apart because their scan codes do not continue the runs of F1 to F10: 58 +
  // 11 would be 69, but F11 is 133.
  fn("F11", 11, 133);
  fn("F12", 12, 134);
  fn("Shift+F11", 23, 135);
  fn("Shift+F12", 24, 136);
  fn("Ctrl+F11", 35, 137);
  fn("Ctrl+F12", 36, 138);
  fn("Alt+F11", 59, 139);
  fn("Alt+F12", 60, 140);
  // Alt+Shift starts at 61 and the numbers end at 63, so this block has no more than F1 to F3.
  fn("Alt+Shift+F1 (as Alt)", 61, 104);
  fn("Alt+Shift+F3 (as Alt)", 63, 106);

  struct Cursor {
    const char* name;
    int plain;
    int scan;
    int ctrl;
    int alt;
  };
  const Cursor cursor[] = {
      {"kUP", platform::kKeyUp, 72, 141, 152},      {"kDN", platform::kKeyDown, 80, 145, 160},
      {"kLFT", platform::kKeyLeft, 75, 115, 155},   {"kRIT", platform::kKeyRight, 77, 116, 157},
      {"kHOM", platform::kKeyHome, 71, 119, 151},   {"kEND", platform::kKeyEnd, 79, 117, 159},
      {"kPRV", platform::kKeyPageUp, 73, 132, 153}, {"kNXT", platform::kKeyPageDown, 81, 118, 161},
      {"kIC", platform::kKeyInsert, 82, 146, 162},  {"kDC", platform::kKeyDelete, 83, 147, 163},
  };
  for (const Cursor& c : cursor) {
    const std::string n = c.name;
    rows.push_back({c.name, c.plain, c.scan});
    // The digit after the name is xterm's modifier number. The bare name is not looked up, since
    // keyOfTerminalKeyName refuses a name without a digit; the plain key code comes from the
    // struct.
    rows.push_back({"Shift (as plain)", keyOfTerminalKeyName(n + "2"), c.scan});
    rows.push_back({"Alt", keyOfTerminalKeyName(n + "3"), c.alt});
    rows.push_back({"Ctrl", keyOfTerminalKeyName(n + "5"), c.ctrl});
    rows.push_back({"Ctrl+Shift (as Ctrl)", keyOfTerminalKeyName(n + "6"), c.ctrl});
    rows.push_back({"Ctrl+Alt (as Alt)", keyOfTerminalKeyName(n + "7"), c.alt});
  }
  rows.push_back({"Shift+Tab", platform::extendedKey(15), 15});
  rows.push_back({"Ctrl+2", platform::extendedKey(3), 3});

  // In keyboard order, because scan codes run along the rows: Q to P is 16 to 25, A to L is 30 to
  // 38, Z to M is 44 to 50. The two lists must stay in step.
  const std::string letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const int letterScans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                             33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (std::size_t i = 0; i < letters.size(); ++i) {
    rows.push_back({"Alt+letter", altKey(letters[i] + ('a' - 'A')), letterScans[i]});
    rows.push_back({"Alt+Shift+letter", altKey(letters[i]), letterScans[i]});
  }
  // Zero comes last, as on the keyboard: '1' gives 120 and '0' gives 129.
  const std::string digits = "1234567890";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    rows.push_back({"Alt+digit", altKey(digits[i]), 120 + static_cast<int>(i)});
  }
  // A shifted symbol has the scan code of its key on the US layout, so '!' shares 120 with '1' and
  // '_' shares 130 with '-'.
  const struct {
    char ch;
    int scan;
  } others[] = {{'-', 130}, {'=', 131}, {']', 27},  {';', 39}, {'\'', 40}, {'`', 41},
                {'\\', 43}, {',', 51},  {'.', 52},  {'/', 53}, {'!', 120}, {'(', 128},
                {')', 129}, {'_', 130}, {'+', 131}, {'}', 27}, {':', 39},  {'?', 53}};
  for (const auto& o : others) {
    rows.push_back({"Alt+symbol", altKey(o.ch), o.scan});
  }
  rows.push_back({"Alt+Esc", altKey(27), 1});
  rows.push_back({"Alt+Backspace", altKey(127), 14});
  rows.push_back({"Alt+Enter", altKey(13), 28});
  rows.push_back({"Alt+Tab", altKey(9), 165});
  return rows;
}

TEST(ExtendedKeys, EveryOneGoesOutAsCharacterZeroAndItsScanCode) {
  for (const Row& r : extendedKeyTable()) {
    // The zero is built by count, since the literal "\0" would convert to an empty string.
    EXPECT_EQ(console::pcKeyText(r.key), std::string(1, '\0') + static_cast<char>(r.scan))
        << r.what << " (key code " << r.key << ", scan " << r.scan << ")";
  }
}

TEST(ExtendedKeys, KeysThatAreCharactersStayCharacters) {
  EXPECT_EQ(console::pcKeyText(altKey(' ')), " ");
  EXPECT_EQ(console::pcKeyText('q'), "q");
  EXPECT_EQ(console::pcKeyText(17), "\x11");
  EXPECT_EQ(console::pcKeyText(9), "\t");
  EXPECT_EQ(keyOfTerminalFunctionKey(0), -1);
  EXPECT_EQ(keyOfTerminalFunctionKey(64), -1);
  EXPECT_EQ(keyOfTerminalKeyName("kUP"), -1);
  EXPECT_EQ(keyOfTerminalKeyName("kUP9"), -1);
  EXPECT_EQ(keyOfTerminalKeyName("kxIN"), -1);
}

TEST(ExtendedKeys, AltAndCtrlAreTheKeyboardFlagsOfTheSlots) {
  EXPECT_EQ(console::keyFlagsOf(altKey('q')), console::kFlagAlt);
  EXPECT_EQ(console::keyFlagsOf(altKey(17)), console::kFlagAlt | console::kFlagCtrl);
  EXPECT_EQ(console::keyFlagsOf(keyOfTerminalFunctionKey(25)), console::kFlagCtrl);
  EXPECT_EQ(console::keyFlagsOf(keyOfTerminalFunctionKey(49)), console::kFlagAlt);
  EXPECT_EQ(console::keyFlagsOf(keyOfTerminalFunctionKey(13)), 0);
  EXPECT_EQ(console::keyFlagsOf(keyOfTerminalKeyName("kLFT5")), console::kFlagCtrl);
}

TEST(ExtendedKeys, EscBeforeACharacterInOneBurstIsAlt) {
  struct Case {
    std::deque<int> burst;
    std::deque<int> keys;
  };
  // Esc joins just a following plain character. A lone Esc, Esc Esc, Esc before Enter and Esc
  // before a key code that is no character stay as they are.
  const Case cases[] = {
      {{27, 'x'}, {altKey('x')}},
      {{27}, {27}},
      {{'a', 27, 'b', 'c'}, {'a', altKey('b'), 'c'}},
      {{27, 27}, {27, 27}},
      {{27, '\r'}, {27, '\r'}},
      {{27, platform::kKeyF1}, {27, platform::kKeyF1}},
      // A sequence the terminal's description does not know is dropped whole.
      {{27, '[', '1', ';', '9', 'P', 'z'}, {'z'}},
      {{27, 'O', 'X', 'z'}, {'z'}},
      {{27, '['}, {}},
  };
  for (const Case& c : cases) {
    // The 'k' stands for a key queued before the burst. Passing 1 starts the work behind it, so it
    // must come through unchanged.
    std::deque<int> keys = {'k'};
    keys.insert(keys.end(), c.burst.begin(), c.burst.end());
    platform::combineEscapeBursts(&keys, 1);
    std::deque<int> want = {'k'};
    want.insert(want.end(), c.keys.begin(), c.keys.end());
    EXPECT_EQ(keys, want);
  }
}

}  // namespace
