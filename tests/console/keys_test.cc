#include "platform/keys.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/console_fixture.h"

namespace {

using namespace console;

class KeyEvents : public testing_support::ConsoleFixture {};

TEST_F(KeyEvents, EnabledKeyRunsHandlerAndIsNotTypedAhead) {
  int runs = 0;
  bindKey(con, 1, [&] { ++runs; });
  enableKey(con, 1);
  pressF(1);
  type("x");
  EXPECT_EQ(waitKey(con), "x");
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(con.typeAhead.empty());
}

TEST_F(KeyEvents, PendingHandlerRunsAtTheNextStepBoundary) {
  bindKey(con, 1, [&] { printText(con, "H"); });
  enableKey(con, 1);
  pressF(1);
  printText(con, "M");
  EXPECT_EQ(row(1), "HM");
}

TEST_F(KeyEvents, HandlerRunsInsideADelay) {
  float ranAt = -1;
  bindKey(con, 2, [&] { ranAt = timeOfDay(con); });
  enableKey(con, 2);
  const float start = timeOfDay(con);
  pressAt(plat.now() + 0.25, platform::kKeyF1 + 1);
  delaySeconds(con, 1.0f);
  EXPECT_NEAR(ranAt - start, 0.25f, 0.001f);
  EXPECT_GE(elapsedSince(con, start), 1.0f);
}

TEST_F(KeyEvents, OwnKeyPressedWhileRunningRunsAgainAfterReturn) {
  int runs = 0;
  int depth = 0;
  int deepest = 0;
  bindKey(con, 1, [&] {
    ++runs;
    deepest = std::max(deepest, ++depth);
    if (runs == 1) {
      pressAt(plat.now() + 0.1, platform::kKeyF1);
      delaySeconds(con, 0.5f);
    }
    --depth;
  });
  enableKey(con, 1);
  pressF(1);
  printText(con, "");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(deepest, 1);
}

TEST_F(KeyEvents, HandlerThatDisablesItsKeyDropsTheNewPress) {
  int runs = 0;
  bindKey(con, 3, [&] {
    ++runs;
    disableKey(con, 3);
    pressAt(plat.now() + 0.1, platform::kKeyF1 + 2);
    delaySeconds(con, 0.5f);
  });
  enableKey(con, 3);
  pressF(3);
  printText(con, "");
  enableKey(con, 3);
  printText(con, "");
  EXPECT_EQ(runs, 1);
}

TEST_F(KeyEvents, HandlerThatReenablesItsKeyCanRunAgainInsideItself) {
  int runs = 0;
  int depth = 0;
  int deepest = 0;
  bindKey(con, 3, [&] {
    ++runs;
    deepest = std::max(deepest, ++depth);
    if (runs == 1) {
      disableKey(con, 3);
      enableKey(con, 3);
      pressAt(plat.now() + 0.1, platform::kKeyF1 + 2);
      delaySeconds(con, 0.5f);
    }
    --depth;
  });
  enableKey(con, 3);
  pressF(3);
  printText(con, "");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(deepest, 2);
}

// The holder-type handler's pattern: inside its run it binds its own key to a
// choice, enables it and waits for that choice.
TEST_F(KeyEvents, RebindingOwnKeyLetsItDispatchInsideTheHandler) {
  bool chosen = false;
  bool choiceInsideHandler = false;
  bool inHandler = false;
  // The capture is large enough that a handler destroyed while it runs would
  // show under the address sanitizer.
  const std::string note(200, 'n');
  bindKey(con, 7, [&, note] {
    inHandler = true;
    blankAllKeys(con);
    setKeyLabel(con, 7, "  Cyl ");
    bindKey(con, 7, [&] {
      chosen = true;
      choiceInsideHandler = inHandler;
    });
    enableKey(con, 7);
    pressAt(plat.now() + 1.0, platform::kKeyF1 + 6);
    while (!chosen) {
      waitPass(con, 0.5f);
    }
    printText(con, note.substr(0, 4));
    inHandler = false;
  });
  enableKey(con, 7);
  pressF(7);
  ASSERT_TRUE(run([&] { printText(con, ""); }));
  EXPECT_TRUE(chosen);
  EXPECT_TRUE(choiceInsideHandler);
  EXPECT_EQ(row(1), "nnnn");
}

TEST_F(KeyEvents, AnotherKeyInterruptsARunningHandler) {
  std::vector<std::string> order;
  bindKey(con, 1, [&] {
    order.push_back("F1 start");
    pressAt(plat.now() + 0.2, platform::kKeyEsc);
    delaySeconds(con, 1.0f);
    order.push_back("F1 end");
  });
  enableKey(con, 1);
  defineUserKey(con, 16, 0x00, kScanEsc);
  bindKey(con, 16, [&] { order.push_back("Esc"); });
  enableKey(con, 16);
  pressF(1);
  printText(con, "");
  EXPECT_EQ(order, (std::vector<std::string>{"F1 start", "Esc", "F1 end"}));
}

TEST_F(KeyEvents, DisabledKeyIsNotRunWhenEnabledAgain) {
  int runs = 0;
  bindKey(con, 2, [&] { ++runs; });
  pressF(2);
  printText(con, "");
  enableKey(con, 2);
  printText(con, "");
  EXPECT_EQ(runs, 0);
}

TEST_F(KeyEvents, DisabledFunctionKeyDoesNotAnswerWaitKey) {
  bindKey(con, 3, [] {});
  pressF(3);
  type("y");
  EXPECT_EQ(waitKey(con), "y");
}

TEST_F(KeyEvents, EscIsCaughtOnceWhateverTheLockStates) {
  const int lockFlags[] = {0x00, 0x20, 0x40, 0x60};
  for (int enabledSlot = kFirstUserSlot; enabledSlot <= kLastUserSlot; ++enabledSlot) {
    initConsole(con, &plat);
    int runs = 0;
    for (int n = kFirstUserSlot; n <= kLastUserSlot; ++n) {
      defineUserKey(con, n, lockFlags[n - kFirstUserSlot], kScanEsc);
      bindKey(con, n, [&] { ++runs; });
    }
    enableKey(con, enabledSlot);
    press(platform::kKeyEsc);
    type("z");
    EXPECT_EQ(waitKey(con), "z") << "slot " << enabledSlot;
    EXPECT_EQ(runs, 1) << "slot " << enabledSlot;
  }
  // All four on: still one run per press.
  int runs = 0;
  initConsole(con, &plat);
  for (int n = kFirstUserSlot; n <= kLastUserSlot; ++n) {
    defineUserKey(con, n, lockFlags[n - kFirstUserSlot], kScanEsc);
    bindKey(con, n, [&] { ++runs; });
    enableKey(con, n);
  }
  press(platform::kKeyEsc);
  printText(con, "");
  EXPECT_EQ(runs, 1);
}

TEST_F(KeyEvents, CtrlQSlotsTakeCtrlQButNotPlainQ) {
  int runs = 0;
  const int ctrlFlags[] = {0x04, 0x24, 0x44, 0x64};
  for (int n = kFirstUserSlot; n <= kLastUserSlot; ++n) {
    defineUserKey(con, n, ctrlFlags[n - kFirstUserSlot], kScanQ);
    bindKey(con, n, [&] { ++runs; });
    enableKey(con, n);
  }
  type("q");
  EXPECT_EQ(waitKey(con), "q");
  EXPECT_EQ(runs, 0);
  press(17);  // Ctrl+Q
  type("Q");
  EXPECT_EQ(waitKey(con), "Q");
  EXPECT_EQ(runs, 1);
}

TEST_F(KeyEvents, DisabledUserKeyReachesWaitKeyAsItsCharacter) {
  defineUserKey(con, 16, 0, kScanEsc);
  bindKey(con, 16, [] { FAIL() << "handler of a disabled slot ran"; });
  press(platform::kKeyEsc);
  EXPECT_EQ(waitKey(con), "\x1b");
}

TEST_F(KeyEvents, LabelLineShowsNumbersAndLabels) {
  setKeyLabel(con, 1, " MEAS ");
  setKeyLabel(con, 10, " Exit");
  EXPECT_EQ(row(25), "");
  enableAllKeys(con);
  EXPECT_EQ(fullRow(25).substr(0, 8), " 1 MEAS ");
  EXPECT_EQ(fullRow(25).substr(72, 8), "10 Exit ");
  EXPECT_EQ(color(25, 2), 7);
  EXPECT_EQ(color(25, 3), 0x70);
  setKeyLabel(con, 2, "  CALIBRATE");
  EXPECT_EQ(fullRow(25).substr(8, 8), " 2  CALI");
  EXPECT_TRUE(con.slots[1].enabled);
  blankAllKeys(con);
  EXPECT_EQ(fullRow(25).substr(0, 8), " 1      ");
  EXPECT_FALSE(con.slots[1].enabled);
  EXPECT_EQ(con.slots[1].label, "     ");
  clearAllKeys(con);
  EXPECT_EQ(row(25), "");
  EXPECT_FALSE(con.labelLineShown);
  EXPECT_EQ(con.slots[10].label, "");
}

TEST_F(KeyEvents, FirstSixGroupOperations) {
  enableAllKeys(con);
  disableFirstSixKeys(con);
  for (int n = 1; n <= 10; ++n) {
    EXPECT_EQ(con.slots[static_cast<size_t>(n)].enabled, n > 6) << "F" << n;
  }
  enableFirstSixKeys(con);
  for (int n = 1; n <= 10; ++n) {
    EXPECT_TRUE(con.slots[static_cast<size_t>(n)].enabled) << "F" << n;
  }
}

TEST(KeyCodes, ScanCodesAndFlags) {
  struct Case {
    int key;
    int scan;
    int flags;
  };
  const Case cases[] = {
      {platform::kKeyEsc, 1, 0},
      {'q', 0x10, 0},
      {'Q', 0x10, 0},
      {17, 0x10, kFlagCtrl},
      {16, 0x19, kFlagCtrl},
      {26, 0x2C, kFlagCtrl},
      {platform::kKeyEnter, 28, 0},
      {platform::kKeyBackspace, 14, 0},
      {'1', 2, 0},
      {'$', 5, 0},
      {' ', 57, 0},
      {platform::kKeyF1, 59, 0},
      {platform::kKeyF10, 68, 0},
      {platform::kKeyUp, 72, 0},
      {platform::kKeyDelete, 83, 0},
      {200, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanCodeOf(c.key), c.scan) << "key " << c.key;
    EXPECT_EQ(keyFlagsOf(c.key), c.flags) << "key " << c.key;
  }
}

TEST(KeyCodes, PcKeyText) {
  EXPECT_EQ(pcKeyText('a'), "a");
  EXPECT_EQ(pcKeyText(17), "\x11");
  EXPECT_EQ(pcKeyText(platform::kKeyF1), std::string("\0;", 2));
  EXPECT_EQ(pcKeyText(platform::kKeyUp), std::string("\0H", 2));
}

}  // namespace

namespace {

constexpr int kF4 = platform::kKeyF1 + 3;

// A question handler on F4: the key that answers it, and how it was typed.
TEST_F(KeyEvents, QuestionsTakeOnlyKeysTypedWithOrAfterTheirKey) {
  const struct {
    const char* what;
    bool onlyLater;
    std::vector<int> burst;  // typed at once, in this order
    const char* answer;      // what the handler's waitKey gets
    int bells;               // keys dropped
  } cases[] = {
      {"letter before the key", true, {'y', kF4}, "n", 1},
      {"two letters before the key", true, {'y', 'y', kF4}, "n", 2},
      {"letter after the key", true, {kF4, 'y'}, "y", 0},
      {"letters around the key", true, {'x', kF4, 'y'}, "y", 1},
      {"the terminals keep what is typed", false, {'y', kF4}, "y", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    con.handlersTakeOnlyLaterKeys = c.onlyLater;
    con.typeAhead.clear();
    std::string answer;
    bindKey(con, 4, [&] { answer = waitKey(con); });
    enableKey(con, 4);
    for (int key : c.burst) {
      press(key);
    }
    // A key typed later, for a question that dropped what came before its key.
    pressAt(plat.now() + 1, 'n');
    const int bellsBefore = bells();
    ASSERT_TRUE(run([&] {
      dispatchKeys(con);
      delaySeconds(con, 2);
    })) << lastExhaustion;
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(bells() - bellsBefore, c.bells);
    con.typeAhead.clear();
  }
}

TEST_F(KeyEvents, TypeAheadIsBounded) {
  const int bellsBefore = bells();
  type(std::string(kTypeAheadLimit + 10, 'k'));
  dispatchKeys(con);
  EXPECT_EQ(con.typeAhead.size(), kTypeAheadLimit);
  EXPECT_EQ(bells() - bellsBefore, 10);
  // The keys kept are the first ones, in order, and all of them are taken.
  int key = 0;
  std::size_t taken = 0;
  while (takeKey(con, &key)) {
    EXPECT_EQ(key, 'k');
    ++taken;
  }
  EXPECT_EQ(taken, kTypeAheadLimit);
}

}  // namespace

namespace {

// A loop that waits until a handler has done its work: the press is already there
// when the loop waits, so the handler runs in the dispatch before the wait. The
// wait must not block after it (nothing else comes), or the loop would sleep with
// its work done.
TEST_F(KeyEvents, HandlerRunBeforeTheWaitEndsThatPass) {
  bool saved = false;
  bindKey(con, 8, [&] { saved = true; });
  enableKey(con, 8);
  pressF(8);
  ASSERT_TRUE(run([&] {
    while (!saved) {
      waitPass(con, -1);
    }
  })) << lastExhaustion;
  EXPECT_TRUE(saved);
}

// An idle state set up again after every handler: a label a handler blanked in the
// dispatch of the wait shows again before the program sleeps.
TEST_F(KeyEvents, IdleLabelShowsAgainAfterAHandlerRanBeforeTheWait) {
  bindKey(con, 2, [&] { setKeyLabel(con, 10, "      "); });
  enableKey(con, 2);
  showLabelLine(con);
  int passes = 0;
  run([&] {
    for (;;) {
      setKeyLabel(con, 10, " Exit");
      enableKey(con, 10);
      if (passes == 0) {
        // The operator's press comes after the labels were set, before the wait.
        pressF(2);
      }
      waitPass(con, -1);
      ++passes;
    }
  });
  EXPECT_EQ(testing_support::trimRight(shownRow(25)).substr(72), "10 Exit");
  EXPECT_GE(passes, 1);
}

}  // namespace

namespace {

// The passes of a terminal's loop (paced between bytes, gathering in a stream)
// close the same hole as waitPass: a press already there when the pass begins
// runs its handler in the pass's first dispatch, and the pass then ends without
// sleeping, so that the loop looks at once at what the handler did.
TEST_F(KeyEvents, TerminalPassesDoNotSleepAfterAHandlerRanInThem) {
  struct Case {
    const char* name;
    std::function<void(Console&)> pass;
  };
  const std::vector<Case> cases = {
      {"paced", [](Console& c) { waitPassPaced(c, 5.0f, 0.002f); }},
      {"gathering", [](Console& c) { waitPassGathering(c, 5.0f); }},
  };
  for (const Case& c : cases) {
    bool ran = false;
    bindKey(con, 8, [&] { ran = true; });
    enableKey(con, 8);
    pressF(8);
    const double before = plat.now();
    ASSERT_TRUE(run([&] { c.pass(con); })) << lastExhaustion;
    EXPECT_TRUE(ran) << c.name;
    EXPECT_EQ(plat.now(), before) << c.name << ": the pass slept after its handler";
    // Without a handler the pass does wait, up to its time.
    ASSERT_TRUE(run([&] { c.pass(con); })) << lastExhaustion;
    EXPECT_GT(plat.now(), before) << c.name;
  }
}

}  // namespace
