// The measurement menu on the test backend: the commands each holder's positions
// send, repeat mode, the measuring time, Kill, Esc, the save and its bookkeeping,
// and what a fault at any point of a sequence leaves behind.

#include "orvik/measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "orvik/handlers.h"
#include "orvik/specimen_entry.h"
#include "sim/physics.h"
#include "tests/orvik/measure_fixture.h"

namespace {

using orvik_testing::kReading;
using orvik_testing::OrvikStep;
using Commands = std::vector<std::string>;
namespace fs = std::filesystem;

// Holder types for useHolder(), which stores the number in params.holderType. Only kManual gets
// four layout positions there; the other two get three.
constexpr int kAuto = 0;
constexpr int kSemiAuto = 1;
constexpr int kManual = 2;

// The scripted instrument, noting row 23 of the console whenever a reply arrives.
struct NotingPeer final : platform::SerialPeer {
  // Keeps references only, so the scripted peer and the console must outlive it. Commands are
  // still recorded by the inner peer, which keeps mark() and commandsSince() of the fixture
  // working while this wrapper is installed.
  NotingPeer(platform::ScriptedPeer& p, const console::Console& c) : inner(p), con(c) {}
  void hostWrote(double now, std::string_view bytes) override { inner.hostWrote(now, bytes); }
  double nextByteTime() const override { return inner.nextByteTime(); }
  // The row is sampled before the bytes reach the host, so each entry shows the hint as it stood
  // while the host was still waiting for that answer. Calls that deliver nothing add no entry.
  std::string takeBytes(double now) override {
    std::string bytes = inner.takeBytes(now);
    if (!bytes.empty()) {
      hintRows.push_back(console::rowText(con, 23));
    }
    return bytes;
  }
  // Searches all the samples, because a hint may be overwritten or cleared before the handler
  // returns and row 23 is then no longer proof of it.
  bool noted(const std::string& text) const {
    for (const std::string& r : hintRows) {
      if (r.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  platform::ScriptedPeer& inner;
  const console::Console& con;
  std::vector<std::string> hintRows;
};

class Measure : public OrvikStep {
 protected:
  // The port has to be open and the usual answers scripted before a menu can be opened. With a
  // specimen in the table, the single Enter typed by openMenu() is enough. Tests that need other
  // answers call rescript(), which discards the ones given here.
  Measure() {
    connect();
    answerAll();
    specimenInTable();
  }

  // Runs the position to its end; a script that runs out counts as a failure and prints its
  // reason. The ASSERT leaves only this helper, so the calling test continues after a failure.
  void position(int p) {
    ASSERT_TRUE(run([this, p] { orvik::positionHandler(o, p); })) << exhausted;
  }
  // Calls a key's handler directly, past the label and the enabled state of the key, so those need
  // checks of their own.
  void press(void (*handler)(orvik::Orvik&)) {
    ASSERT_TRUE(run([this, handler] { handler(o); })) << exhausted;
  }
};

// Position sets 0, 1 and 2 of the manual holder offer two, four and six position keys. The other
// two holders are listed with set 1 only and have no " LMP " on F7.
TEST_F(Measure, MenuOffersTheKeysOfEachHolder) {
  struct Case {
    int holder;
    int positionSet;
    std::vector<std::string> labels;  // F1..F10
    std::vector<bool> enabled;
  };
  // A key without a function shows six blanks, so its old label must be overwritten and not just
  // disabled.
  const std::string b = "      ";
  const Case cases[] = {
      {kAuto,
       1,
       {" Start", b, b, b, b, b, b, " Rp/Sg", " MTime", " Kill "},
       {true, false, false, false, false, false, false, true, true, true}},
      {kSemiAuto,
       1,
       {"  P1  ", "  P2  ", "  P3  ", b, b, b, b, " Rp/Sg", " MTime", " Kill "},
       {true, true, true, false, false, false, false, true, true, true}},
      {kManual,
       0,
       {"  P1  ", "  P2  ", b, b, b, b, "  LMP ", " Rp/Sg", " MTime", " Kill "},
       {true, true, false, false, false, false, true, true, true, true}},
      {kManual,
       1,
       {"  P1  ", "  P2  ", "  P3  ", "  P4  ", b, b, "  LMP ", " Rp/Sg", " MTime", " Kill "},
       {true, true, true, true, false, false, true, true, true, true}},
      {kManual,
       2,
       {"  P1  ", "  P2  ", "  P3  ", "  P4  ", "  P5  ", "  P6  ", "  LMP ", " Rp/Sg", " MTime",
        " Kill "},
       {true, true, true, true, true, true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    useHolder(c.holder);
    o.run.manualPositionSet = c.positionSet;
    // The peer keeps its commands across the cases, so the mark is taken anew in each pass. It
    // stands before openMenu() because the command sent by the menu itself is what is checked
    // below.
    const std::size_t m = mark();
    openMenu();
    for (int key = 1; key <= 10; ++key) {
      // Function keys count from 1 in the console's slots, but the expected labels and states
      // count from 0.
      const auto k = static_cast<std::size_t>(key - 1);
      EXPECT_EQ(label(key), c.labels[k])
          << "holder " << c.holder << " set " << c.positionSet << " F" << key;
      EXPECT_EQ(enabled(key), c.enabled[k])
          << "holder " << c.holder << " set " << c.positionSet << " F" << key;
    }
    // The confirmed measuring time is asked for again before the step.
    EXPECT_EQ(commandsSince(m), Commands{"\x1a"});
  }
}

// An "o" follows the "i" of inner positions only. In set 1, P1 and P4 send "g", "i" while P2 and
// P3 send "g", "i", "o", which makes ten commands.
TEST_F(Measure, ManualPositionsTurnToTheOppositeInsideTheSet) {
  struct Case {
    int positionSet;
    int positions;
    Commands expected;
  };
  const Case cases[] = {
      {0, 2, {"g", "i", "g", "i"}},
      {1, 4, {"g", "i", "g", "i", "o", "g", "i", "o", "g", "i"}},
      {2, 6, {"g", "i", "g", "i", "o", "g", "i", "o", "g", "i", "o", "g", "i", "o", "g", "i"}},
  };
  for (const Case& c : cases) {
    useHolder(kManual);
    o.run.manualPositionSet = c.positionSet;
    openMenu();
    // Taken after openMenu(), so the measuring time command of the menu does not count among those
    // of the positions.
    const std::size_t m = mark();
    for (int p = 1; p <= c.positions; ++p) {
      position(p);
    }
    EXPECT_EQ(commandsSince(m), c.expected) << "set " << c.positionSet;
    EXPECT_EQ(o.run.restartRequest, orvik::kSaveReady) << "set " << c.positionSet;
    // F8 changes from " Rp/Sg" to " Save " once the set is complete.
    EXPECT_EQ(label(8), " Save ") << "set " << c.positionSet;
  }
}

// No "o" is sent here, not even after the middle position, in contrast to the manual sets with
// inner positions.
TEST_F(Measure, SemiAutomaticPositionsSendOnlyTheMainPosition) {
  useHolder(kSemiAuto);
  openMenu();
  const std::size_t m = mark();
  for (int p = 1; p <= 3; ++p) {
    position(p);
  }
  EXPECT_EQ(commandsSince(m), (Commands{"g", "i", "g", "i", "g", "i"}));
  EXPECT_EQ(o.run.restartRequest, orvik::kSaveReady);

  // The automatic holder has no fourth position: nothing is sent for it.
  const int bellsBefore = plat.bellCount();
  position(4);
  EXPECT_EQ(commandsSince(m).size(), 6u);
  // The refusal sounds one bell and leaves a message in row 1; the command count must still be the
  // six of the three valid positions.
  EXPECT_EQ(plat.bellCount(), bellsBefore + 1);
  EXPECT_NE(row(1).find("### Position not in holder"), std::string::npos) << screenDump();
}

TEST_F(Measure, AutomaticSequenceMovesTheManipulatorBetweenPositions) {
  useHolder(kAuto);
  openMenu();
  const std::size_t m = mark();
  // One press runs all three positions. The start sends "r", "y", then each position sends its
  // five commands, 17 in all.
  position(1);
  const Commands perPosition = {"g", "i", "w", "t", "r"};
  Commands expected = {"r", "y"};
  for (int p = 1; p <= 3; ++p) {
    expected.insert(expected.end(), perPosition.begin(), perPosition.end());
  }
  EXPECT_EQ(commandsSince(m), expected);
  EXPECT_EQ(o.run.restartRequest, orvik::kSaveReady);
  // Each position fills two slots, 2p-1 and 2p, so three positions fill slots 1 to 6.
  for (int n = 1; n <= 6; ++n) {
    EXPECT_TRUE(orvik::slotMeasured(o.readings, n)) << "slot " << n;
  }
  EXPECT_EQ(label(1), " Start");
  EXPECT_TRUE(enabled(1));
  EXPECT_FALSE(o.run.showStartLabel);
}

// Nothing has been measured yet, so position 3 must be turned down before any command goes out:
// one bell and a pointer to the first position.
TEST_F(Measure, LaterPositionBeforeTheFirstIsRefused) {
  useHolder(kManual);
  openMenu();
  const std::size_t m = mark();
  const int bellsBefore = plat.bellCount();
  position(3);
  EXPECT_TRUE(commandsSince(m).empty());
  EXPECT_EQ(plat.bellCount(), bellsBefore + 1);
  EXPECT_EQ(row(1).substr(51), "     --> START POSITION Nr.1");
}

TEST_F(Measure, RepeatKeyTogglesBetweenRepeatAndSingle) {
  useHolder(kManual);
  rescript([](platform::ScriptedPeer& p) {
    // Replies to the same command are used in order. The first "@" belongs to the first press and
    // "What?" to the third; the second press sends Esc instead, as repeat mode is on by then.
    p.addReply("@", "Repeat mode");
    p.addReply("@", "What?");
    p.addRawReply("\x1b", "\x1aQ\r");
  });
  openMenu();
  const std::size_t m = mark();
  press(orvik::repeatSaveHandler);
  EXPECT_TRUE(o.run.repeatRequested);
  EXPECT_TRUE(o.link.repeatActive);
  EXPECT_EQ(o.link.repetitionCount, 1);
  EXPECT_EQ(row(1).substr(32, 11), "Repeat mode");
  press(orvik::repeatSaveHandler);
  EXPECT_FALSE(o.run.repeatRequested);
  EXPECT_EQ(o.link.repetitionCount, 0);
  // The peer never sends these words. Its answer to Esc was a different text, so the host must
  // have put the wording into the reply itself.
  EXPECT_EQ(o.link.reply, "Single measurement");
  EXPECT_EQ(commandsSince(m), (Commands{"@", "\x1b"}));

  // Any other answer leaves the mode as it was.
  press(orvik::repeatSaveHandler);
  EXPECT_FALSE(o.run.repeatRequested);
}

// The host ends the series itself: after nine results without the bar it sends "x", and the tenth
// result, with the bar, is the last.
TEST_F(Measure, TenthRepetitionEndsTheSeries) {
  useHolder(kManual);
  // Nine results of the series; the one after "x" carries the bar.
  std::string series;
  const char* values[] = {"+0100", "+0200", "+0300", "+0400", "+0500",
                          "+0600", "+0700", "+0800", "+0900"};
  for (const char* v : values) {
    series += std::string("GR4M* ") + v + " +1000 A4  0.1%\r";
  }
  // The script must be in place before openMenu(), which already sends a command and needs its
  // answer.
  rescript([&series](platform::ScriptedPeer& p) {
    p.addRawReply("g", series);
    p.addRawReply("x", std::string("GR4M* +1000 +1000 A4| 0.1%\r"));
  });
  openMenu();
  press(orvik::repeatSaveHandler);
  const std::size_t m = mark();
  const int bellsBefore = plat.bellCount();
  position(1);
  // The "@" here is sent by the position. The one from the repeat key came before the mark.
  EXPECT_EQ(commandsSince(m), (Commands{"@", "g", "x", "i"}));
  EXPECT_EQ(plat.bellCount(), bellsBefore + 1);
  EXPECT_FALSE(o.link.repeatActive);
  // The mean of the last three repetitions: 8, 9 and 10 (range 4: x 0.01).
  EXPECT_NEAR(orvik::slot(o.readings, 1) * std::pow(10.0f, o.readings.exponent), 9.0f, 1e-4f);
  // Ten lines in the repetition list from row 4.
  EXPECT_EQ(row(13).substr(55, 6), "10. P1") << screenDump();
}

TEST_F(Measure, EveryPositionCountsItsOwnRepetitions) {
  // Position 1 repeats six times (count 7 afterwards); the answer to the "@" of
  // position 2 comes garbled. Position 2 must keep its own reading, 9.00 on both
  // sides, not a mean with two readings of position 1 (1.00).
  std::string series;
  for (int i = 0; i < 5; ++i) {
    series += "GR4M* +0100 +0100 A4  0.1%\r";
  }
  series += "GR4M* +0100 +0100 A4| 0.1%\r";
  const std::string single = "GR4M* +0900 +0900 A4| 0.1%\r";
  for (int holder : {kAuto, kSemiAuto, kManual}) {
    SCOPED_TRACE("holder type " + std::to_string(holder));
    useHolder(holder);
    // The order of the "@" replies matters: the repeat key takes the first, position 1 the second,
    // and position 2 gets the cut one.
    rescript([&](platform::ScriptedPeer& p) {
      p.addReply("@", "Repeat mode");  // the repeat key
      p.addReply("@", "Repeat mode");  // position 1
      p.addReply("@", "Repe");         // position 2, cut short on the line
      p.addRawReply("g", series);
      p.addRawReply("g", single);
      // The second single result serves position 3, which only the automatic holder reaches, since
      // one press runs its whole sequence. For the other holders it stays unused until the next
      // rescript().
      p.addRawReply("g", single);
    });
    // What a main-loop pass resets between steps.
    orvik::clearReadings(o.readings);
    o.run.restartRequest = 0;
    // The record is shared by the three passes. If this stayed true from the holder before, the
    // repeat key would switch repeat mode off instead of on.
    o.run.repeatRequested = false;
    o.link.repeatActive = false;
    o.link.repetitionCount = 0;
    openMenu();
    press(orvik::repeatSaveHandler);
    ASSERT_TRUE(o.run.repeatRequested);
    position(1);
    // The automatic holder has already gone on to position 2 by itself.
    if (holder != kAuto) {
      position(2);
    }
    ASSERT_NE(orvik::slot(o.readings, 3), orvik::notMeasured) << screenDump();
    // A slot holds a scaled number, and the exponent belongs to the whole set of readings. Only
    // slot times 10^exponent can be compared with the values sent, such as +0900 as 9.00.
    const float scale = std::pow(10.0f, o.readings.exponent);
    EXPECT_NEAR(std::fabs(orvik::slot(o.readings, 1) * scale), 1.0f, 1e-4f);
    // With two readings of position 1 mixed in, the mean would be (1 + 1 + 9) / 3 = 3.67. The sign
    // is dropped because the magnitude alone shows whose readings were used.
    EXPECT_NEAR(std::fabs(orvik::slot(o.readings, 3) * scale), 9.0f, 1e-4f) << screenDump();
    EXPECT_NEAR(std::fabs(orvik::slot(o.readings, 4) * scale), 9.0f, 1e-4f) << screenDump();
    EXPECT_FALSE(o.link.repeatActive);
  }
}

TEST_F(Measure, EscInRepeatModeEndsOnlyTheSeries) {
  useHolder(kManual);
  rescript([](platform::ScriptedPeer& p) {
    // The "g" gets no scripted answer, so the results can arrive at fixed times below, with Esc
    // placed between the second one and the end of the series.
    p.addRawReply("g", "");
    p.addRawReply("x", "GR4M* +0300 +1000 A4| 0.1%\r", 0.5);
  });
  openMenu();
  press(orvik::repeatSaveHandler);
  const double t0 = plat.now();
  // Results come at 2 s and 3 s and Esc at 3.5 s. The host then sends "x", whose answer, 0.5 s
  // later, is the third and last result, so the stored mean is (1 + 2 + 3) / 3 = 2.
  peer.sendAt(t0 + 2, "GR4M* +0100 +1000 A4  0.1%\r");
  peer.sendAt(t0 + 3, "GR4M* +0200 +1000 A4  0.1%\r");
  plat.pressKeyAt(t0 + 3.5, platform::kKeyEsc);
  NotingPeer noting(peer, o.con);
  plat.setPeer(&noting);
  const std::size_t m = mark();
  position(1);
  EXPECT_EQ(commandsSince(m), (Commands{"@", "g", "x", "i"}));
  EXPECT_TRUE(noting.noted("   *** Repetition terminated"));
  EXPECT_NEAR(orvik::slot(o.readings, 1) * std::pow(10.0f, o.readings.exponent), 2.0f, 1e-4f);
  // Esc is used up by ending the series. The position still finishes with its "i", and no stop may
  // be left pending for what follows.
  EXPECT_FALSE(o.link.stopRequest);
}

TEST_F(Measure, EscStopsTheMeasurementAndStoresNothing) {
  useHolder(kManual);
  rescript([](platform::ScriptedPeer& p) {
    // A silent "g" keeps the host waiting, so the Esc two seconds later falls inside the
    // measurement.
    p.addRawReply("g", "");
    p.addReply("\x1b", "Stop");
  });
  openMenu();
  plat.pressKeyAt(plat.now() + 2, platform::kKeyEsc);
  NotingPeer noting(peer, o.con);
  plat.setPeer(&noting);
  const std::size_t m = mark();
  position(1);
  // No "i" after the stop: the position is abandoned and the holder is not moved on.
  EXPECT_EQ(commandsSince(m), (Commands{"g", "\x1b"}));
  EXPECT_TRUE(noting.noted("    *** Execution terminated"));
  EXPECT_FALSE(orvik::slotMeasured(o.readings, 1));
  EXPECT_TRUE(o.link.stopRequest);
  EXPECT_TRUE(o.run.showStartLabel);
  for (int key = 1; key <= 10; ++key) {
    EXPECT_TRUE(enabled(key)) << "F" << key;
  }
  // The Esc keys stay disarmed.
  EXPECT_FALSE(o.con.slots[console::kFirstUserSlot].enabled);

  // The next press measures the position again.
  position(1);
  // The silent "g" was used up by the first attempt, so this one gets the usual reading. It also
  // shows that the stop request left over does not block a new measurement.
  EXPECT_TRUE(orvik::slotMeasured(o.readings, 1));
}

TEST_F(Measure, FaultsEndTheAutomaticSequenceWhereTheyHappen) {
  struct Case {
    const char* name;
    std::function<void(platform::ScriptedPeer&)> fault;
    Commands expected;
    // A reading is kept once "g" was answered properly, even if a later move fails. A fault in "y"
    // or in "g" itself comes too early for that.
    bool firstStored;
  };
  const Case cases[] = {
      {"no answer to w",
       [](platform::ScriptedPeer& p) { p.addRawReply("w", ""); },
       {"r", "y", "g", "i", "w"},
       true},
      {"error answer to t",
       [](platform::ScriptedPeer& p) { p.addReply("t", "#Err"); },
       {"r", "y", "g", "i", "w", "t"},
       true},
      {"error answer to y",
       [](platform::ScriptedPeer& p) { p.addReply("y", "# jam"); },
       {"r", "y"},
       false},
      {"garbled measurement",
       [](platform::ScriptedPeer& p) { p.addReply("g", "GR4M +01x4"); },
       {"r", "y", "g"},
       false},
      {"no measurement",
       [](platform::ScriptedPeer& p) { p.addRawReply("g", ""); },
       {"r", "y", "g"},
       false},
  };
  // rescript() also empties the command list. Nothing here clears the readings, so the cases
  // expecting no stored reading after earlier ones stored it also require that a new step drops
  // the old values.
  for (const Case& c : cases) {
    rescript(c.fault);
    useHolder(kAuto);
    openMenu();
    const std::size_t m = mark();
    position(1);
    EXPECT_EQ(commandsSince(m), c.expected) << c.name;
    EXPECT_EQ(orvik::slotMeasured(o.readings, 1), c.firstStored) << c.name;
    // A broken sequence must not be offered for saving, even where its first position was stored.
    EXPECT_NE(o.run.restartRequest, orvik::kSaveReady) << c.name;
    // The next " Start" is offered by the idle loop.
    EXPECT_TRUE(o.run.showStartLabel) << c.name;
  }
}

// The scripted instrument whose line fails once the measurement has been asked for.
struct FailingAfterMeasure final : platform::SerialPeer {
  FailingAfterMeasure(platform::ScriptedPeer& p, platform::TestPlatform& t) : inner(p), plat(t) {}
  void hostWrote(double now, std::string_view bytes) override {
    inner.hostWrote(now, bytes);
    // Matches only a write consisting of the single byte "g". The command is passed on first, so
    // the script records it before the read fails.
    if (bytes == "g") {
      plat.failNextRead();
    }
  }
  double nextByteTime() const override { return inner.nextByteTime(); }
  std::string takeBytes(double now) override { return inner.takeBytes(now); }
  platform::ScriptedPeer& inner;
  platform::TestPlatform& plat;
};

TEST_F(Measure, VanishedDeviceDuringMeasurementAsksForTheLastResult) {
  useHolder(kManual);
  rescript([](platform::ScriptedPeer& p) {
    // With no answer to "g", the stored reading can only come from the "?" that follows the failed
    // read.
    p.addRawReply("g", "");
    p.addReply("?", kReading);
  });
  openMenu();
  FailingAfterMeasure failing(peer, plat);
  plat.setPeer(&failing);
  const std::size_t m = mark();
  position(1);
  // The measurement is not started a second time: "?" fetches its result, and the position then
  // ends with the usual "i".
  EXPECT_EQ(commandsSince(m), (Commands{"g", "?", "i"}));
  EXPECT_TRUE(orvik::slotMeasured(o.readings, 1));
}

TEST_F(Measure, KeysDuringARunningSequenceStartNoSecondOne) {
  useHolder(kSemiAuto);
  openMenu();
  // The set completes with position 3 and enables F1..F6 while "i" is awaited.
  rescript([](platform::ScriptedPeer& p) {
    p.addReply("i", "Ok");
    p.addReply("i", "Ok");
    // The third "i" is answered after 5 s, which leaves time for the key presses below while
    // position 3 is still running.
    p.addReply("i", "Ok", 5);
  });
  openMenu();
  position(1);
  position(2);
  const double t0 = plat.now();
  // Presses F1 to F6 at 0.1 s intervals, from 3.0 to 3.5 s after t0. If one of them started a
  // position, another "g" would show up in the commands.
  for (int key = 0; key < 6; ++key) {
    plat.pressKeyAt(t0 + 3 + 0.1 * key, platform::kKeyF1 + key);
  }
  const std::size_t m = mark();
  position(3);
  EXPECT_EQ(commandsSince(m), (Commands{"g", "i"}));
  EXPECT_EQ(o.run.restartRequest, orvik::kSaveReady);
}

TEST_F(Measure, SavePressedWhileTheHolderStillMovesIsDoneAfterTheMoves) {
  useHolder(kAuto);
  o.run.magnetizingMode = 1;
  o.run.currentDirection = 1;
  // The set is complete with the third "g"; its "i" keeps the holder moving for 40 s.
  rescript([](platform::ScriptedPeer& p) {
    p.addReply("i", "Ok");
    p.addReply("i", "Ok");
    p.addReply("i", "Ok", 40);
  });
  openMenu();
  // F1 + 7 is F8, the save key. At 25 s the readings are complete but the last "i" is still open,
  // so the press can only be remembered and carried out when the sequence ends.
  plat.pressKeyAt(plat.now() + 25, platform::kKeyF1 + 7);
  position(1);
  EXPECT_EQ(o.files.recordCount, 1);
  // The value has moved on from kSaveReady to 1, as after a save from the idle menu, so the step
  // counts as finished and cannot be filed twice.
  EXPECT_EQ(o.run.restartRequest, 1);
  EXPECT_EQ(o.iarm.directionDone[0], 1);
  EXPECT_FALSE(o.run.saveAfterSequence);
}

TEST_F(Measure, SavePressedBeforeTheMovesTimeOutSavesNothing) {
  useHolder(kAuto);
  // The third "i" is never answered: the sequence ends by the time-out.
  rescript([](platform::ScriptedPeer& p) {
    p.addReply("i", "Ok");
    p.addReply("i", "Ok");
    // The delay is far longer than the host waits, so this "i" counts as unanswered.
    p.addReply("i", "Ok", 1000);
  });
  openMenu();
  plat.pressKeyAt(plat.now() + 25, platform::kKeyF1 + 7);
  position(1);
  EXPECT_EQ(o.files.recordCount, 0);
  // The remembered save is dropped together with the failed sequence; otherwise it could file a
  // later one without a key press.
  EXPECT_FALSE(o.run.saveAfterSequence);
}

TEST_F(Measure, TimeKeyAsksShortLongNormalInTurn) {
  openMenu();
  struct Case {
    std::string command;
    std::string code;
    float base;
  };
  // The fixture starts with the blank code of the normal time, so the first press asks for the
  // short one. The base halves or doubles with the time: 880 / 2 = 440 and 880 * 2 = 1760.
  const Case cases[] = {{"\x19", "-ST", 440}, {"\x18", "-LT", 1760}, {"\x1a", "   ", 880}};
  for (const Case& c : cases) {
    const std::size_t m = mark();
    press(orvik::timeHandler);
    EXPECT_EQ(commandsSince(m), Commands{c.command}) << c.code;
    EXPECT_EQ(o.link.timeCode, c.code);
    EXPECT_EQ(o.link.timeBase, c.base) << c.code;
  }
  // An answer that does not confirm leaves "-??" and the time base.
  rescript([](platform::ScriptedPeer& p) { p.addReply("\x19", "Huh"); });
  press(orvik::timeHandler);
  EXPECT_EQ(o.link.timeCode, "-??");
  EXPECT_EQ(o.link.timeBase, 880);
  // The next step asks for the time asked for last.
  const std::size_t m = mark();
  openMenu();
  EXPECT_EQ(commandsSince(m), Commands{"\x19"});
}

TEST_F(Measure, KillAbandonsTheStepAfterYes) {
  useHolder(kManual);
  openMenu();
  position(1);
  // Set by hand so that the effect of Kill shows: a "no" leaves the step alone, a "yes" must clear
  // the mark.
  o.iarm.directionDone[0] = 1;
  // "q" is neither yes nor no and must be passed over; the "n" after it declines.
  plat.typeText("q");
  plat.typeText("n");
  press(orvik::killHandler);
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(o.run.restartRequest, 0);

  plat.typeText("y");
  press(orvik::killHandler);
  EXPECT_EQ(o.run.restartRequest, 1);
  EXPECT_EQ(o.iarm.directionDone[0], 0);
  // The readings stay; the next " MEAS " clears them.
  EXPECT_TRUE(orvik::slotMeasured(o.readings, 1));
  EXPECT_EQ(row(3).substr(0, 16), " Current setting") << screenDump();
}

// Modes 1 to 4 have 12, 6, 6 and 3 directions. In modes 1 and 3 the row equals the direction; in
// modes 2 and 4 it is 2 * direction - 1, so direction 4 of mode 2 goes to row 7.
TEST(MeasureRules, DirectionBookkeepingOfEveryMode) {
  struct Case {
    int mode;
    int direction;
    std::vector<int> doneBefore;  // directions (A, C: rows) already done
    int row;
    int next;
    // True only if no direction is open, not simply after the last one. In mode 4 with only 2
    // done, direction 3 wraps to 1 but stays false, because 1 is still missing.
    bool allDone;
  };
  const Case cases[] = {
      {1, 1, {}, 1, 2, false},
      {1, 2, {1}, 2, 3, false},
      {1, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12, 1, true},
      {1, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11, 12, false},
      {2, 1, {}, 1, 2, false},
      {2, 4, {1, 2, 3}, 7, 5, false},
      {2, 6, {1, 2, 3, 4, 5}, 11, 1, true},
      {3, 5, {1, 2, 3, 4}, 5, 6, false},
      {3, 6, {1, 2, 3, 4, 5}, 6, 1, true},
      {4, 2, {1}, 3, 3, false},
      {4, 3, {1, 2}, 5, 1, true},
      {4, 3, {2}, 5, 1, false},
  };
  for (const Case& c : cases) {
    orvik::RunState run;
    orvik::IarmTable table;
    run.magnetizingMode = c.mode;
    run.currentDirection = c.direction;
    for (int d : c.doneBefore) {
      table.directionDone[static_cast<std::size_t>(d - 1)] = 1;
    }
    orvik::markDirectionDone(run, table);
    const std::string label =
        "mode " + std::to_string(c.mode) + " direction " + std::to_string(c.direction);
    EXPECT_EQ(table.currentRow, c.row) << label;
    EXPECT_EQ(run.currentDirection, c.next) << label;
    EXPECT_EQ(run.allDirectionsDone, c.allDone) << label;
    // The marks are indexed by direction in every mode, even where the table row differs:
    // direction 4 of mode 2 sets index 3, not 6.
    EXPECT_EQ(table.directionDone[static_cast<std::size_t>(c.direction - 1)], 1) << label;
  }
}

TEST(MeasureRules, OppositeFollowsInnerPositionsOfTheSet) {
  // Set 1 offers P1..P4; a P5 measured with its blank key turns as well.
  const bool expected[3][6] = {{false, false, false, false, false, false},
                               {false, true, true, false, true, false},
                               {false, true, true, true, true, false}};
  // Outer positions never turn. Set 0 has only P1 and P2, both outer, so its row is all false.
  for (int set = 0; set < 3; ++set) {
    for (int p = 1; p <= 6; ++p) {
      EXPECT_EQ(orvik::oppositeFollows(set, p), expected[set][p - 1]) << "set " << set << " P" << p;
    }
  }
}

TEST_F(Measure, SaveWritesTheStepAndMovesTheDirectionOn) {
  useHolder(kManual);
  o.run.magnetizingMode = 1;
  o.run.currentDirection = 1;
  openMenu();
  position(1);
  position(2);
  // The handler of F8 files the step here instead of switching repeat mode, because two manual
  // positions already make a complete set.
  press(orvik::repeatSaveHandler);
  EXPECT_EQ(o.files.recordCount, 1);
  const std::string record = readFile(dir / "SERIES.VX3");
  ASSERT_EQ(record.size(), 82u);
  EXPECT_EQ(record.substr(0, 18), "SPEC01    A 1     ");
  EXPECT_NE(readFile(dir / "SERIES.TXT").find("SPEC01 / A 1"), std::string::npos);
  EXPECT_GT(o.iarm.rows[0].modulus, 0);
  EXPECT_EQ(o.iarm.directionDone[0], 1);
  EXPECT_EQ(o.run.currentDirection, 2);
  EXPECT_EQ(o.run.restartRequest, 1);
  // The readings are cleared by the save, so the next direction starts from an empty set.
  EXPECT_FALSE(orvik::slotMeasured(o.readings, 1));
  EXPECT_NE(readFile(dir / "IARM6.TMP").find("SPEC01"), std::string::npos);
}

// F8 pressed again while the save is written (a double press, keys that keep
// coming): the saved step ends the measurement menu, and the later presses neither
// switch the instrument to repeat mode on the cleared readings nor keep the idle
// loop from the main menu.
TEST_F(Measure, PressesAfterTheSaveDoNothingInTheEndedStep) {
  useHolder(kManual);
  o.run.magnetizingMode = 1;
  o.run.currentDirection = 1;
  openMenu();
  position(1);
  position(2);
  const std::size_t m = mark();
  // Each press comes after the one before has run, before the idle loop has
  // looked at restartRequest again (its typed-key loop takes them one by one).
  for (int i = 0; i < 3; ++i) {
    plat.pressKey(platform::kKeyF1 + 7);
    ASSERT_TRUE(run([this] { console::dispatchKeys(o.con); })) << exhausted;
  }
  EXPECT_EQ(o.files.recordCount, 1);
  EXPECT_EQ(o.run.restartRequest, 1);
  EXPECT_EQ(commandsSince(m), Commands{});
  EXPECT_FALSE(o.run.repeatRequested);
  EXPECT_FALSE(o.run.instrumentRepeating);
  // Nor does any other key of the ended step measure.
  plat.pressKey(platform::kKeyF1);
  ASSERT_TRUE(run([this] { console::dispatchKeys(o.con); })) << exhausted;
  EXPECT_EQ(commandsSince(m), Commands{});
}

TEST_F(Measure, IncompleteSetIsNeitherFiledNorTabled) {
  useHolder(kManual);
  openMenu();
  position(1);
  position(2);
  // Three manual positions are no complete set, though the two before were.
  position(3);
  // The third position takes the " Save " label away again.
  ASSERT_EQ(label(8), "      ");
  const int bellsBefore = plat.bellCount();
  // The handler is called although its key is blank, so the refusal has to come from the handler
  // itself.
  press(orvik::repeatSaveHandler);
  EXPECT_EQ(row(1).substr(51), "   ###  MISSING POSITION!");
  EXPECT_EQ(console::cellColor(o.con, 1, 55), console::kColorNormal);
  EXPECT_EQ(plat.bellCount(), bellsBefore + 1);
  EXPECT_FALSE(fs::exists(dir / "SERIES.VX3"));
  EXPECT_EQ(o.iarm.rows[0].modulus, 0);
  EXPECT_EQ(o.iarm.directionDone[0], 0);
  EXPECT_EQ(o.run.currentDirection, 1);
  // Refusing the save throws nothing away; the reading of position 3 is still there.
  EXPECT_TRUE(orvik::slotMeasured(o.readings, 5));
}

TEST_F(Measure, SaveWithoutDataFilesSavesNothing) {
  useHolder(kManual);
  o.files.isOpen = false;
  o.run.noDataFiles = true;
  openMenu();
  position(1);
  position(2);
  std::string message;
  // The handler shows its message and waits for a key. The hook copies row 23 at that moment and
  // then presses a key, without which the handler would not return.
  plat.whenIdle = [&message](platform::TestPlatform& p) {
    message = p.screenRow(23);
    p.pressKey(' ');
    return true;
  };
  press(orvik::repeatSaveHandler);
  // The hook refers to the local message, while the platform belongs to the fixture and lives
  // longer, so it must not stay installed.
  plat.whenIdle = nullptr;
  EXPECT_NE(message.find("not saved"), std::string::npos) << message;
  EXPECT_EQ(o.iarm.rows[0].modulus, 0);
  EXPECT_EQ(o.run.currentDirection, 1);
  // The step stays ready to save and its direction does not advance, so the measurement is not
  // lost.
  EXPECT_EQ(o.run.restartRequest, orvik::kSaveReady);
  EXPECT_FALSE(fs::exists(dir / "IARM6.TMP"));
}

// Parses the comma-separated numbers of a .DAT line after the name.
std::vector<double> datValues(const std::string& line) {
  std::vector<double> values;
  std::size_t pos = line.find(',');
  while (pos != std::string::npos) {
    // After the last comma next is npos, and substr() cuts the huge count to the end of the line.
    // For "ROCK7,1.5,2" the loop takes "1.5" from index 6, then "2", and ends. A field that is not
    // a number makes std::stod throw.
    const std::size_t next = line.find(',', pos + 1);
    values.push_back(std::stod(line.substr(pos + 1, next - pos - 1)));
    pos = next;
  }
  return values;
}

TEST_F(Measure, WholeModeDSpecimenAgreesWithTheSimulator) {
  sim::SimConfig config;
  config.model = sim::Model::Vx3;
  config.holder = sim::Holder::Manual;
  config.mode = sim::MagnetizingMode::D;
  useSimulator(config);
  useHolder(kManual);
  // Gain, phase and volume are taken from the simulator's configuration, so that the host's
  // results can be compared with the simulator's own remanence below.
  o.params.gain = static_cast<float>(config.gainHigh);
  o.params.phase = static_cast<float>(config.phaseHigh);
  o.params.specimenVolume = static_cast<float>(config.specimenVolume);
  o.run.magnetizingMode = 4;
  // Undoes specimenInTable() from the constructor: with no table and no name the first step goes
  // through the entry of a new specimen.
  o.iarm.iarmDataPresent = 0;
  o.iarm.specimenName.clear();

  // New specimen: name, fields, direction 1, no changes.
  plat.typeText("rock7\r250\r1000\r\rn");
  for (int direction = 1; direction <= 3; ++direction) {
    if (direction > 1) {
      plat.typeText("\r");
    }
    ASSERT_TRUE(run([this] { openMeasurementMenu(o); })) << exhausted;
    for (int p = 1; p <= 4; ++p) {
      position(p);
    }
    ASSERT_EQ(o.run.restartRequest, orvik::kSaveReady) << "direction " << direction;
    // Only the third save needs keys, as it completes the three directions of mode 4. They must be
    // typed before the handler runs, since it reads them while it is active.
    if (direction == 3) {
      plat.typeText("s ");
    }
    press(orvik::repeatSaveHandler);
  }

  EXPECT_EQ(o.files.recordCount, 3);
  const std::string dat = readFile(dir / "SERIES.DAT");
  ASSERT_FALSE(dat.empty());
  // The name was typed in lower case and is filed in capitals.
  EXPECT_EQ(dat.substr(0, 6), "ROCK7,");
  EXPECT_EQ(dat.substr(dat.size() - 2), "\r\n");
  const std::vector<double> values = datValues(dat.substr(0, dat.size() - 2));
  // Two fields and three directions with three axes each: 2 + 3 * 3 = 11.
  ASSERT_EQ(values.size(), 11u);
  // The two fields are filed in the reverse order of entry and rescaled: the 1000 typed second
  // comes first as 0.001, the 250 typed first follows as 0.25.
  EXPECT_NEAR(values[0], 1000e-6, 1e-9);
  EXPECT_NEAR(values[1], 0.25, 1e-6);
  for (int k = 1; k <= 3; ++k) {
    const sim::Vec3 m = sim::magnetizedRemanence(config.anisotropy, k, false);
    for (int axis = 0; axis < 3; ++axis) {
      // Skips the two fields, then takes three values per direction; direction 3, axis 2 gives 2 +
      // 6 + 2 = 10, the last index.
      const double got = values[static_cast<std::size_t>(2 + 3 * (k - 1) + axis)];
      const double want = m[static_cast<std::size_t>(axis)];
      // The relative part allows 0.2 % of the expected value. The fixed 1e-4 keeps components near
      // zero from demanding an impossible match.
      EXPECT_NEAR(got, want, 0.002 * std::fabs(want) + 1e-4)
          << "direction " << k << " axis " << axis;
    }
  }
  // The table is closed for the next specimen.
  EXPECT_EQ(o.iarm.iarmDataPresent, -1);
  // Reset along with the table, so the next specimen does not start out as already finished.
  EXPECT_FALSE(o.run.allDirectionsDone);
}

// The instrument stays in repeat mode after a series ("x" or the bar end only the
// series). The next single measurement, in this step or a later one, first puts
// it back into single measurement with Esc, once.
TEST_F(Measure, SingleMeasurementAfterRepeatModeEndsItFirst) {
  for (int holder : {kAuto, kSemiAuto, kManual}) {
    SCOPED_TRACE("holder type " + std::to_string(holder));
    useHolder(holder);
    rescript([](platform::ScriptedPeer& p) { p.addRawReply("\x1b", "\x1aQ\r"); });
    orvik::clearReadings(o.readings);
    o.run.restartRequest = 0;
    openMenu();
    press(orvik::repeatSaveHandler);
    ASSERT_TRUE(o.run.repeatRequested);
    EXPECT_TRUE(o.run.instrumentRepeating);
    // What the save and the main-loop pass leave: single mode asked for, the
    // instrument still repeating.
    o.run.repeatRequested = false;
    o.link.repeatActive = false;
    o.link.repetitionCount = 0;
    std::size_t m = mark();
    position(1);
    Commands sent = commandsSince(m);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "\x1b");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "\x1b"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "@"), 0);
    EXPECT_FALSE(o.run.instrumentRepeating);
    m = mark();
    if (holder == kAuto) {
      position(1);
    } else {
      position(2);
    }
    sent = commandsSince(m);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "\x1b"), 0);
  }
}

// A whole step in repeat mode on the simulator, saved, then the next step in single
// mode: the instrument is in single measurement again before its first "g", and
// each position of that step has the one reading of its own.
TEST_F(Measure, StepAfterARepeatStepIsMeasuredSingle) {
  sim::SimConfig config;
  config.model = sim::Model::Vx3;
  config.holder = sim::Holder::Manual;
  config.mode = sim::MagnetizingMode::D;
  useSimulator(config);
  useHolder(kManual);
  o.params.gain = static_cast<float>(config.gainHigh);
  o.params.phase = static_cast<float>(config.phaseHigh);
  o.params.specimenVolume = static_cast<float>(config.specimenVolume);
  o.run.magnetizingMode = 4;
  o.iarm.iarmDataPresent = 0;
  o.iarm.specimenName.clear();

  plat.typeText("rock7\r250\r1000\r\rn");
  for (int direction = 1; direction <= 2; ++direction) {
    if (direction > 1) {
      // What the main-loop pass after the save resets.
      o.run.repeatRequested = false;
      o.link.repeatActive = false;
      o.link.repetitionCount = 0;
      plat.typeText("\r");
    }
    ASSERT_TRUE(run([this] { openMeasurementMenu(o); })) << exhausted;
    if (direction == 1) {
      press(orvik::repeatSaveHandler);
      ASSERT_TRUE(o.run.repeatRequested);
    }
    for (int p = 1; p <= 4; ++p) {
      position(p);
      if (direction == 2) {
        EXPECT_FALSE(simPeer->instrument.repeatMode) << "P" << p;
        EXPECT_FALSE(o.correction.averaged) << "P" << p;
        EXPECT_EQ(o.link.repetitionCount, 0) << "P" << p;
      }
    }
    ASSERT_EQ(o.run.restartRequest, orvik::kSaveReady) << "direction " << direction;
    press(orvik::repeatSaveHandler);
  }
  EXPECT_EQ(o.files.recordCount, 2);
  // Both steps give back the simulator's specimen.
  for (int k = 1; k <= 2; ++k) {
    const sim::Vec3 m = sim::magnetizedRemanence(config.anisotropy, k, false);
    const orvik::IarmRow& row = o.iarm.rows[static_cast<std::size_t>(2 * k - 2)];
    const float got[] = {row.x, row.y, row.z};
    for (int axis = 0; axis < 3; ++axis) {
      const double want = m[static_cast<std::size_t>(axis)];
      EXPECT_NEAR(got[axis], want, 0.002 * std::fabs(want) + 1e-4)
          << "direction " << k << " axis " << axis;
    }
  }
}

}  // namespace
