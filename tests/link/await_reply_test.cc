#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/link.h"
#include "tests/link/link_fixture.h"

namespace ilink {
namespace {

const std::string kStatusBlank(28, ' ');

class AwaitReplyTest : public LinkTest {
 protected:
  AwaitReplyTest() { openPort(); }
};

TEST_F(AwaitReplyTest, Echo) {
  struct Case {
    const char* command;
    std::string sent;  // the instrument's bytes, carriage return included
    std::string row1;  // columns 52..79
    std::string row2;
    std::string reply;
  };
  const std::string forty = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  const std::vector<Case> cases = {
      {"r", "Ok\r", kStatusBlank, std::string(26, ' ') + "Ok", "Ok"},
      {"r", "ok\r", std::string(26, ' ') + "ok", kStatusBlank, "ok"},
      {"i", "Ok \r", std::string(25, ' ') + "Ok ", kStatusBlank, "Ok "},
      {"\x1a", "Normal time\r", std::string(17, ' ') + "Normal time", kStatusBlank, "Normal time"},
      {"a", forty + "\r", forty.substr(12), kStatusBlank, forty.substr(12)},
      {"@", "\x1aQ\r", std::string(10, ' ') + "Single measurement", kStatusBlank,
       "Single measurement"},
      {"h", "\r", kStatusBlank, kStatusBlank, ""},
      // A line feed inside a reply must not break the field onto the rows below.
      {"a", "ab\ncd\r", std::string(23, ' ') + "ab cd", kStatusBlank, "ab\ncd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    freshPeer().addRawReply(c.command, c.sent);
    // Leftovers of the previous case, to see that they are blanked.
    console::placeCursor(con, 1, 52);
    console::printText(con, "previous-previous-previous--");
    console::placeCursor(con, 23, 52);
    console::printText(con, "hint-hint-hint-hint-hint-hin");
    ASSERT_TRUE(exchangeRuns(c.command)) << lastExhaustion;
    EXPECT_EQ(link.reply, c.reply);
    EXPECT_EQ(statusOf(1), c.sent == "Ok\r" ? "previous-previous-previous--" : c.row1);
    EXPECT_EQ(statusOf(2), c.row2);
    EXPECT_EQ(statusOf(3), kStatusBlank);
    EXPECT_EQ(statusOf(23), kStatusBlank);
    if (!c.reply.empty()) {
      EXPECT_EQ(color(c.sent == "Ok\r" ? 2 : 1, 79), console::kColorReply);
      EXPECT_EQ(color(c.sent == "Ok\r" ? 2 : 1, 80 - static_cast<int>(c.reply.size()) - 1),
                console::kColorNormal);
    }
    EXPECT_EQ(con.foreground, console::kColorNormal);
    // Only "Ok" pauses, for 0.7 s.
    if (c.sent == "Ok\r") {
      EXPECT_GE(elapsed(), 0.7);
      EXPECT_LT(elapsed(), 0.8);
    } else {
      EXPECT_LT(elapsed(), 0.05);
    }
    EXPECT_FALSE(link.stopRequest);
    EXPECT_TRUE(link.formatError);
  }
}

TEST_F(AwaitReplyTest, MeasurementReply) {
  link.repeatActive = true;
  peer.addReply("g", "GR4M* +0184 +1367 A4| 0.1%", 2.0);
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  EXPECT_FALSE(link.formatError);
  EXPECT_FALSE(link.replyHasError);
  EXPECT_FALSE(link.stopRequest);
  EXPECT_FALSE(link.repeatActive);
  EXPECT_FLOAT_EQ(link.rangeDigit, 4);
  EXPECT_FLOAT_EQ(link.firstReading, 1.84f);
  EXPECT_FLOAT_EQ(link.secondReading, 13.67f);
  EXPECT_EQ(statusOf(1), "  GR4M* +0184 +1367 A4| 0.1%");
  EXPECT_EQ(color(1, 54), console::kColorReply);
  EXPECT_EQ(arms, 1);
  EXPECT_EQ(disarms, 1);
  EXPECT_EQ(peer.commands(), std::vector<std::string>{"g"});
}

TEST_F(AwaitReplyTest, ErrorAndRepeatFlags) {
  struct Case {
    std::string sent;
    bool hasError;
    bool repeatActive;
  };
  const std::string longTail(400, 'x');
  const std::vector<Case> cases = {
      {"Ok", false, true},
      {"#Ok", true, true},
      {"R4M* +0001 +0002 A4|", false, false},
      {"GR4M#E OVERFLOW|", true, false},
      // Marks at the start of a reply far longer than what is kept of it.
      {"#" + longTail, true, true},
      {"|" + longTail, false, false},
      {longTail, false, true},
  };
  for (const Case& c : cases) {
    link.repeatActive = true;
    freshPeer().addReply("w", c.sent);
    ASSERT_TRUE(exchangeRuns("w")) << lastExhaustion;
    EXPECT_EQ(link.replyHasError, c.hasError) << c.sent;
    EXPECT_EQ(link.repeatActive, c.repeatActive) << c.sent;
  }
}

TEST_F(AwaitReplyTest, ProgressBarOfAMeasurement) {
  rotationSpeed = 1;  // 42.5 s to wait
  const std::string bytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    peer.sendAt(1.0 + static_cast<double>(i), std::string(1, bytes[i]));
  }
  peer.sendAt(40.0, "\r");
  // Snapshots after 1, 26, 27, 28 and 30 characters.
  for (double t : {1.5, 26.5, 27.5, 28.5, 30.5}) {
    snapshotAt(t);
  }
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  ASSERT_EQ(snapshots.size(), 5u);
  const std::string dots(26, '.');
  EXPECT_EQ(snapshots[0].substr(51), "  A" + dots.substr(1) + " ");
  EXPECT_EQ(snapshotColors[0][53], console::kColorReply);  // column 54
  EXPECT_EQ(snapshotColors[0][54], console::kColorNormal);
  EXPECT_EQ(snapshots[1].substr(51), "  " + bytes.substr(0, 26) + " ");
  EXPECT_EQ(snapshotColors[1][78], console::kColorReply);
  // The 27th character goes into column 80.
  EXPECT_EQ(snapshots[2].substr(51), "  " + bytes.substr(0, 27));
  // From the 28th on, the last 27 from column 53 in colour 12. The kept text is 27
  // long again, so each later pass puts the last byte into column 80 as well.
  EXPECT_EQ(snapshots[3].substr(51), " " + bytes.substr(1, 27) + "2");
  EXPECT_EQ(snapshotColors[3][52], console::kColorError);
  EXPECT_EQ(snapshotColors[3][78], console::kColorError);
  EXPECT_EQ(snapshots[4].substr(52, 27), bytes.substr(3, 27));
  // The reply keeps its last 27 characters.
  EXPECT_EQ(link.reply, bytes.substr(3, 27));
  EXPECT_TRUE(link.formatError);
  EXPECT_EQ(statusOf(1), " " + bytes.substr(3, 27));
}

TEST_F(AwaitReplyTest, TimeoutOfEachCommand) {
  struct Case {
    const char* command;
    float timeBase;
    float speed;
  };
  const std::vector<Case> cases = {
      {"g", 880, 0},  {"g", 440, 0}, {"g", 1760, 0}, {"g", 880, 1},    {"g", 440, 1},
      {"g", 1760, 1}, {"i", 880, 0}, {"y", 880, 0},  {"o", 880, 0},    {"t", 880, 0},
      {"r", 880, 0},  {"w", 880, 0}, {"a", 880, 0},  {"\x10", 880, 0}, {"?", 1760, 1},
  };
  const double toneSeconds = 5 / 18.2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("command ") + c.command + " timeBase " + std::to_string(c.timeBase) +
                 " speed " + std::to_string(c.speed));
    link.timeBase = c.timeBase;
    rotationSpeed = c.speed;
    const double timeout = static_cast<double>(replyTimeout(c.command, c.timeBase, c.speed));
    const int bellsBefore = bells();
    ASSERT_TRUE(exchangeRuns(c.command)) << lastExhaustion;
    EXPECT_TRUE(link.stopRequest);
    EXPECT_EQ(link.reply, kNoMessageText);
    EXPECT_FLOAT_EQ(link.timeout, static_cast<float>(timeout));
    EXPECT_GT(elapsed(), timeout + toneSeconds);
    EXPECT_LT(elapsed(), timeout + toneSeconds + 0.1);
    EXPECT_EQ(statusOf(1), kNoMessageText);
    EXPECT_EQ(color(1, 60), console::kColorError);
    EXPECT_EQ(bells(), bellsBefore + 1);
  }
}

TEST_F(AwaitReplyTest, ReplyJustBeforeTheTimeoutIsTaken) {
  peer.addReply("r", "Ok", 6.9);
  ASSERT_TRUE(exchangeRuns("r")) << lastExhaustion;
  EXPECT_FALSE(link.stopRequest);
  EXPECT_EQ(link.reply, "Ok");
}

// A window too small holds the program in the middle of the wait; what the
// instrument sent meanwhile lies in the buffer when the window is large again.
// It is taken, though the time is up; bytes without their terminator still end
// in the time-out, with no wait for more.
TEST_F(AwaitReplyTest, ReplyHeldByASmallWindowIsTaken) {
  struct Case {
    const char* label;
    std::string bytes;  // what "r" (time-out 7 s) gets, 2 s after it was sent
    double largeAt;     // the window is 60 x 20 from 1 s to this time
    bool taken;
  };
  const std::vector<Case> cases = {
      {"small for a moment", "Ok\r", 3, true},
      {"small past the time-out", "Ok\r", 60, true},
      {"no reply", "", 60, false},
      {"a reply without its terminator", "Ok Ok Ok", 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::ScriptedPeer& instrument = freshPeer();
    instrument.addRawReply("r", c.bytes, 2);
    plat.resizeWindowAt(plat.now() + 1, 20, 60);
    plat.resizeWindowAt(plat.now() + c.largeAt, 25, 80);
    ASSERT_TRUE(exchangeRuns("r")) << lastExhaustion;
    EXPECT_GE(elapsed(), std::min(c.largeAt, 7.0));
    EXPECT_EQ(link.stopRequest, !c.taken);
    EXPECT_EQ(link.reply, c.taken ? "Ok" : kNoMessageText);
  }
  EXPECT_EQ(plat.windowChanges().size(), 2 * cases.size());
}

TEST_F(AwaitReplyTest, WaitAcrossMidnightTimesOutAfterItsTimeout) {
  plat.setTimeOfDay(86400.0f - 10.0f);
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  EXPECT_TRUE(link.stopRequest);
  EXPECT_GT(elapsed(), 25.1);
  EXPECT_LT(elapsed(), 25.5);

  // And a reply that comes after midnight within the time-out is taken.
  plat.setTimeOfDay(86400.0f - 1.0f);
  peer.addReply("y", "Ok", 20);
  ASSERT_TRUE(exchangeRuns("y")) << lastExhaustion;
  EXPECT_FALSE(link.stopRequest);
  EXPECT_EQ(link.reply, "Ok");
}

TEST_F(AwaitReplyTest, IllegalFormatMessage) {
  struct Case {
    const char* command;
    const char* sent;
    int repetitionCount;
    bool message;
    bool formatError;
    double pause;
  };
  const std::vector<Case> cases = {
      {"g", "XYZ", 0, true, true, 0},
      {"g", "GXYZ", 0, false, true, 0},             // begins with "G"
      {"g", "GR4M#E OVERFLOW", 0, false, true, 0},  // the instrument's own error
      {"g", "xR4M#E OVERFLOW", 0, false, true, 0},
      {"g", "XYZ", 2, false, true, 0},  // inside a repetition series
      {"g", "XYZ", 1, true, true, 0},
      {"a", "XYZ", 0, false, true, 0},                        // not a measurement
      {"g", "XR4M* +0184 +1367 A9| 0.1%", 0, true, true, 0},  // no such range
      {"g", "GR4M* +0184 +1367 A9| 0.1%", 0, false, true, 0},
      // A measurement reply that does not begin with "G": used, after a warning.
      {"g", "R4M* +0184 +1367 A4| 0.1%", 0, true, false, 5.0 + 20 / 18.2},
      {"g", "R4M* +0184 +1367 A4| 0.1%", 3, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.sent + " rep " +
                 std::to_string(c.repetitionCount));
    link.repetitionCount = c.repetitionCount;
    link.firstReading = -1;
    console::placeCursor(con, 2, 52);
    console::printText(con, kStatusBlank);
    freshPeer().addReply(c.command, c.sent);
    arms = 0;
    const int bellsBefore = bells();
    ASSERT_TRUE(exchangeRuns(c.command)) << lastExhaustion;
    EXPECT_EQ(link.formatError, c.formatError);
    EXPECT_EQ(statusOf(2), c.message ? std::string(kIllegalFormatText) : kStatusBlank);
    if (c.message) {
      EXPECT_EQ(color(2, 56), console::kColorError);
    }
    const int armsAtStart = std::string(c.command) == "g" ? 1 : 0;
    EXPECT_EQ(arms, armsAtStart + (c.message ? 1 : 0));
    EXPECT_EQ(con.foreground, console::kColorNormal);
    if (c.formatError) {
      EXPECT_FLOAT_EQ(link.firstReading, -1);  // the last readings stay
    } else {
      EXPECT_FLOAT_EQ(link.firstReading, 1.84f);
    }
    EXPECT_EQ(bells() - bellsBefore, c.pause > 0 ? 1 : 0);
    EXPECT_GE(elapsed(), c.pause);
    EXPECT_LT(elapsed(), c.pause + 0.1);
  }
}

TEST_F(AwaitReplyTest, GarbageRepliesAreBoundedAndShown) {
  // Thousands of bytes with NUL and control bytes, then the terminator.
  std::string garbage;
  for (int i = 0; i < 5000; ++i) {
    garbage += static_cast<char>(i % 13 == 12 ? 0 : (i * 7) % 256);
  }
  for (char& c : garbage) {
    if (c == '\r') {
      c = 'x';
    }
  }
  garbage += "TAIL-0123456789-0123456789-END";
  peer.addRawReply("a", garbage + "\r");
  ASSERT_TRUE(exchangeRuns("a")) << lastExhaustion;
  EXPECT_FALSE(link.stopRequest);
  EXPECT_EQ(link.reply, garbage.substr(garbage.size() - 28));
  EXPECT_EQ(statusOf(1), garbage.substr(garbage.size() - 28));
  EXPECT_TRUE(link.formatError);
  for (int r = 2; r <= 24; ++r) {
    EXPECT_EQ(row(r), "") << "row " << r;
  }

  // A reply that never ends: the wait times out and the measurement wait keeps
  // its progress display to one row.
  peer.addRawReply("g", garbage);
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  EXPECT_TRUE(link.stopRequest);
  EXPECT_EQ(link.reply, kNoMessageText);
  for (int r = 2; r <= 24; ++r) {
    EXPECT_EQ(row(r), "") << "row " << r;
  }
}

TEST_F(AwaitReplyTest, EscDuringAMeasurementEndsTheWaitUntouched) {
  // The Esc handler of a measurement: stop, a nested exchange, stopRequest.
  link.armEscKeys = [this] {
    ++arms;
    console::defineUserKey(con, 16, 0, console::kScanEsc);
    console::bindKey(con, 16, [this] {
      console::disableKey(con, 16);
      link.lastCommand = std::string(kImmediateStop);
      sendCommand(link, link.lastCommand);
      link.stopRequest = true;
      awaitReply(link);
      link.stopRequest = true;
    });
    console::enableKey(con, 16);
  };
  link.disarmEscKeys = [this] {
    ++disarms;
    console::disableKey(con, 16);
  };
  peer.addReply("\x1b", "Stop", 0.5);
  peer.addReply("g", "GR4M* +0184 +1367 A4| 0.1%", 20);
  plat.pressKeyAt(5, platform::kKeyEsc);
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  EXPECT_TRUE(link.stopRequest);
  EXPECT_EQ(link.reply, "Stop");
  EXPECT_EQ(link.lastCommand, "\x1b");
  EXPECT_LT(elapsed(), 6.0);
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"g", "\x1b"}));
  EXPECT_EQ(disarms, 2);
}

TEST_F(AwaitReplyTest, EscTakenWithALoneTerminatorStopsTheWait) {
  // The first byte of a measurement reply draws the progress bar, and a key
  // handler may run while it is drawn. Here that byte is also the terminator.
  VanishingPort port(&plat);
  con.platform = &port;
  link.armEscKeys = [this] {
    ++arms;
    console::defineUserKey(con, 16, 0, console::kScanEsc);
    console::bindKey(con, 16, [this] {
      console::disableKey(con, 16);
      link.stopRequest = true;
    });
    console::enableKey(con, 16);
  };
  port.afterRead = [&] {
    plat.pressKey(platform::kKeyEsc);
    port.afterRead = nullptr;
  };
  peer.addRawReply("g", "\r", 1);
  link.reply = "before";
  link.formatError = false;
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  EXPECT_TRUE(link.stopRequest);
  // Nothing parsed, no format message, the Esc slots not armed again.
  EXPECT_EQ(link.reply, "before");
  EXPECT_FALSE(link.formatError);
  EXPECT_EQ(statusOf(2), kStatusBlank);
  EXPECT_EQ(arms, 1);
  EXPECT_EQ(disarms, 1);
}

TEST_F(AwaitReplyTest, ReadErrorAsksForTheLastResult) {
  peer.addRawReply("g", "GR4M* +01", 2);
  peer.sendAt(3, "84 +1367 A4| 0.1%\r");
  peer.addReply("?", "GR5M* -0224 -0049 A5| 0.1%");
  // The device fails at 2.5 s in the middle of the reply; the rest is drained.
  snapshotAt(2.5);
  console::bindKey(con, 1, [this] { plat.failNextRead(); });
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"g", "?"}));
  EXPECT_FALSE(link.stopRequest);
  EXPECT_FALSE(link.formatError);
  EXPECT_EQ(link.lastCommand, "?");
  EXPECT_FLOAT_EQ(link.firstReading, -22.4f);
  EXPECT_FLOAT_EQ(link.secondReading, -4.9f);
  EXPECT_GE(elapsed(), 2.5 + 1.5 + 0.1);
  EXPECT_LT(elapsed(), 2.5 + 1.5 + 0.1 + 0.1);
}

TEST_F(AwaitReplyTest, ReadErrorInRepeatModeEndsTheSeriesFirst) {
  int escRuns = 0;
  link.escHandler = [&] {
    ++escRuns;
    sendCommand(link, "x");
    link.repeatActive = false;
  };
  link.repeatActive = true;
  peer.addRawReply("g", "G", 1);
  peer.addReply("?", "GR4M* +0184 +1367 A4| 0.1%");
  plat.failNextRead();
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  EXPECT_EQ(escRuns, 1);
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"g", "x", "?"}));
  EXPECT_FLOAT_EQ(link.firstReading, 1.84f);
}

TEST_F(AwaitReplyTest, ReadErrorOfOtherCommandsAsksForAutoRange) {
  peer.addRawReply("r", "O", 1);
  peer.addReply("a", "Auto range");
  plat.failNextRead();
  ASSERT_TRUE(exchangeRuns("r")) << lastExhaustion;
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"r", "a"}));
  EXPECT_EQ(link.lastCommand, "a");
  EXPECT_EQ(link.reply, "Auto range");
  EXPECT_FALSE(link.stopRequest);
}

TEST_F(AwaitReplyTest, DeviceThatStaysGoneEndsWithStopRequest) {
  VanishingPort port(&plat);
  con.platform = &port;
  port.gone = true;
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  EXPECT_TRUE(link.stopRequest);
  EXPECT_EQ(link.reply, kNoMessageText);
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"g", "?"}));
  // 1.5 s pause, the drain, then the 3 s time-out of "?" and its tone.
  EXPECT_GT(elapsed(), 1.5 + 0.1 + 3);
  EXPECT_LT(elapsed(), 1.5 + 0.1 + 3 + 5 / 18.2 + 0.1);
  EXPECT_EQ(disarms, 1);
}

TEST_F(AwaitReplyTest, EscDuringTheRecoveryPauseIsNotUndone) {
  link.armEscKeys = [this] {
    console::defineUserKey(con, 16, 0, console::kScanEsc);
    console::bindKey(con, 16, [this] {
      console::disableKey(con, 16);
      link.stopRequest = true;
    });
    console::enableKey(con, 16);
  };
  peer.addRawReply("g", "G", 1);
  plat.failNextRead();
  plat.pressKeyAt(1.5, platform::kKeyEsc);
  ASSERT_TRUE(exchangeRuns("g")) << lastExhaustion;
  EXPECT_TRUE(link.stopRequest);
  EXPECT_EQ(peer.commands(), std::vector<std::string>{"g"});
}

TEST_F(AwaitReplyTest, DrainInputWaitsForQuiet) {
  for (double t : {0.0, 0.05, 0.12, 0.2}) {
    peer.sendAt(t, "noise");
  }
  start = plat.now();
  ASSERT_TRUE(run([&] { drainInput(link); })) << lastExhaustion;
  EXPECT_GT(elapsed(), 0.3);
  EXPECT_LT(elapsed(), 0.35);
  int waiting = -1;
  std::string err;
  ASSERT_TRUE(plat.serialBytesWaiting(&waiting, &err));
  EXPECT_EQ(waiting, 0);

  // A line that never goes quiet is given up.
  for (int i = 0; i < 200; ++i) {
    peer.sendAt(plat.now() + 0.05 * i, "babble");
  }
  start = plat.now();
  ASSERT_TRUE(run([&] { drainInput(link); })) << lastExhaustion;
  EXPECT_GT(elapsed(), static_cast<double>(kDrainLimit));
  EXPECT_LT(elapsed(), static_cast<double>(kDrainLimit) + 0.1);
}

}  // namespace
}  // namespace ilink
