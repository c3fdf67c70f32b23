/*
 * Exercises a simulated platform whose clock, keys, serial line and printer are set from the test.
 * Tests place events on the simulated clock, call waitForInput to move it to the next event or the
 * deadline, then collect what came due with pollKey or serialRead. A ScriptedPeer attached through
 * setPeer supplies serial bytes; the last two tests drive it directly and pass in their own times.
 * A wait that the script can no longer satisfy ends in ScriptExhausted instead of hanging.
 */
#include "platform/test_platform.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"

namespace {

using platform::ScriptedPeer;
using platform::ScriptExhausted;
using platform::TestPlatform;

TEST(TestPlatform, WaitEndsAtTheNextKeyOrTheDeadline) {
  TestPlatform p;
  p.pressKeyAt(5.0, 'a');
  p.waitForInput(2.0f);
  EXPECT_DOUBLE_EQ(p.now(), 2.0);
  int key = 0;
  EXPECT_FALSE(p.pollKey(&key));
  // This wait could run until 12.0, but the key due at 5.0 ends it early.
  p.waitForInput(10.0f);
  EXPECT_DOUBLE_EQ(p.now(), 5.0);
  ASSERT_TRUE(p.pollKey(&key));
  EXPECT_EQ(key, 'a');
}

TEST(TestPlatform, KeysDueTogetherComeInScriptOrder) {
  TestPlatform p;
  p.typeText("ab\r");
  p.pressF(2);
  std::string got;
  int key = 0;
  while (p.pollKey(&key)) {
    // Codes are joined as decimal numbers so that F2, which has no character, fits in the same
    // string as 97, 98 and 13.
    got += std::to_string(key) + " ";
  }
  EXPECT_EQ(got, "97 98 13 " + std::to_string(platform::kKeyF1 + 1) + " ");
}

TEST(TestPlatform, WaitWithoutScriptAsksTheIdleHookThenThrows) {
  TestPlatform p;
  int asked = 0;
  p.whenIdle = [&](TestPlatform& tp) {
    ++asked;
    // Returning true promises new input, so the unbounded wait goes on and finds the key; false on
    // the second call makes it throw.
    if (asked == 1) {
      tp.pressKey('k');
      return true;
    }
    return false;
  };
  p.waitForInput(-1.0f);
  int key = 0;
  ASSERT_TRUE(p.pollKey(&key));
  EXPECT_THROW(p.waitForInput(-1.0f), ScriptExhausted);
  EXPECT_EQ(asked, 2);
}

TEST(TestPlatform, BoundedWaitsForeverEndAtTheIdleLimit) {
  TestPlatform p;
  p.idleLimitSeconds = 60.0;
  p.pressKeyAt(10.0, 'x');
  EXPECT_THROW(
      {
        for (;;) {
          p.waitForInput(1.0f);
          int key = 0;
          (void)p.pollKey(&key);
        }
      },
      ScriptExhausted);
  // The key at 10 restarts the idle count, so the limit falls at 10 + 60 = 70; one-second steps
  // may stop at 69.
  EXPECT_LE(p.now(), 70.0);
  EXPECT_GE(p.now(), 69.0);
}

TEST(TestPlatform, PollingWithoutTimePassingIsStopped) {
  TestPlatform p;
  EXPECT_THROW(
      {
        for (;;) {
          // A zero wait leaves the clock still, so a limit counted in simulated seconds alone
          // would never end this loop.
          p.waitForInput(0.0f);
        }
      },
      ScriptExhausted);
}

TEST(TestPlatform, ClockWrapsAtMidnightAndTheDateMovesOn) {
  struct Case {
    int year, month, day;
    const char* nextDate;
  };
  const Case cases[] = {
      {2025, 3, 5, "03-06-2025"},
      {2024, 2, 28, "02-29-2024"},
      {2025, 12, 31, "01-01-2026"},
  };
  for (const Case& c : cases) {
    TestPlatform p;
    p.setDate(c.year, c.month, c.day);
    // Half a second before 86400, so advancing by 1.0 lands 0.5 into the next day; the text form
    // drops the fraction.
    p.setTimeOfDay(86399.5f);
    EXPECT_EQ(p.timeText(), "23:59:59");
    p.advance(1.0);
    EXPECT_NEAR(p.secondsSinceMidnight(), 0.5f, 0.01f) << c.nextDate;
    EXPECT_EQ(p.dateText(), c.nextDate);
    EXPECT_EQ(p.timeText(), "00:00:00");
  }
}

TEST(TestPlatform, StartsAtTenOnNewYear) {
  TestPlatform p;
  EXPECT_EQ(p.dateText(), "01-01-2025");
  EXPECT_EQ(p.timeText(), "10:00:00");
  p.setTimeOfDay(14 * 3600 + 7 * 60 + 9);
  EXPECT_EQ(p.timeText(), "14:07:09");
}

TEST(TestPlatform, PeerBytesArriveWhenDue) {
  TestPlatform p;
  ScriptedPeer peer;
  peer.addReply("a", "Auto range", 0.3);
  p.setPeer(&peer);
  std::string err;
  ASSERT_TRUE(p.openSerial(1, &err));
  ASSERT_TRUE(p.serialWrite("a", &err));
  int waiting = -1;
  ASSERT_TRUE(p.serialBytesWaiting(&waiting, &err));
  EXPECT_EQ(waiting, 0);
  p.waitForInput(2.0f);
  EXPECT_DOUBLE_EQ(p.now(), 0.3);
  ASSERT_TRUE(p.serialBytesWaiting(&waiting, &err));
  // Ten characters of text plus the carriage return that addReply appends.
  EXPECT_EQ(waiting, 11);
  std::string bytes;
  ASSERT_TRUE(p.serialRead(&bytes, 4, &err));
  EXPECT_EQ(bytes, "Auto");
  // Bytes that lie unread do not wake the next wait.
  p.waitForInput(1.0f);
  EXPECT_DOUBLE_EQ(p.now(), 1.3);
  ASSERT_TRUE(p.serialRead(&bytes, 100, &err));
  EXPECT_EQ(bytes, " range\r");
}

TEST(TestPlatform, SerialFailuresOnRequest) {
  TestPlatform p;
  std::string err;
  p.failOpen(2, "COM2 is in use");
  EXPECT_FALSE(p.openSerial(2, &err));
  EXPECT_EQ(err, "COM2 is in use");
  EXPECT_FALSE(p.serialWrite("a", &err));
  ASSERT_TRUE(p.openSerial(1, &err));
  EXPECT_EQ(p.openPort(), 1);
  p.failNextRead("gone");
  std::string bytes;
  EXPECT_FALSE(p.serialRead(&bytes, 10, &err));
  EXPECT_EQ(err, "gone");
  EXPECT_TRUE(p.serialRead(&bytes, 10, &err));
  // An armed failure is used up by whichever call comes first, here serialBytesWaiting, so the
  // read after it succeeds.
  p.failNextRead("gone again");
  int waiting = 0;
  EXPECT_FALSE(p.serialBytesWaiting(&waiting, &err));
  EXPECT_EQ(err, "gone again");
  EXPECT_TRUE(p.serialRead(&bytes, 10, &err));
}

TEST(TestPlatform, PrinterLinesAndFailure) {
  TestPlatform p;
  std::string err;
  ASSERT_TRUE(p.printLine("Series 1", &err));
  p.failPrinter("Printer not ready");
  EXPECT_FALSE(p.printLine("Series 2", &err));
  EXPECT_EQ(err, "Printer not ready");
  EXPECT_EQ(p.printedLines(), std::vector<std::string>{"Series 1"});
}

TEST(ScriptedPeer, AnswersByCommandAndRecordsWhatWasSent) {
  ScriptedPeer peer;
  peer.addReply(std::string("\x14\x03"), "Ok");
  peer.addReply("g", "GR4M* +0184 +1367 A4| 0.1%", 2.0);
  peer.addRawReply("g", "", 0);  // the second "g" gets no answer
  peer.setDefaultReply("?");
  peer.hostWrote(0, "\x14");
  // The first byte alone may still begin the two-byte command, so neither a reply nor the default
  // is scheduled yet.
  EXPECT_EQ(peer.nextByteTime(), std::numeric_limits<double>::infinity());
  peer.hostWrote(0, "\x03");
  EXPECT_EQ(peer.takeBytes(0), "Ok\r");
  peer.hostWrote(1, "g");
  EXPECT_EQ(peer.takeBytes(2.9), "");
  // The delay counts from the write: sent at 1 with a delay of 2.0, the reply is due at 3.0 and
  // not at 2.9.
  EXPECT_EQ(peer.takeBytes(3.0), "GR4M* +0184 +1367 A4| 0.1%\r");
  peer.hostWrote(4, "g");
  peer.hostWrote(5, "g");
  // The third "g" has no reply of its own, yet it stays silent too and does not fall back to the
  // default.
  EXPECT_EQ(peer.takeBytes(100), "");
  peer.hostWrote(6, "x");
  EXPECT_EQ(peer.takeBytes(6), "?\r");
  EXPECT_EQ(peer.sent(), "\x14\x03gggx");
  EXPECT_EQ(peer.timesSent("g"), 3);
  // Six bytes were sent, but the two-byte command counts once: 1 + 3 + 1.
  EXPECT_EQ(peer.commands().size(), 5u);
}

TEST(ScriptedPeer, UnsolicitedBytes) {
  ScriptedPeer peer;
  peer.sendAt(5.0, "GR4M* +0001 +0002 A4  0.1%\r");
  EXPECT_DOUBLE_EQ(peer.nextByteTime(), 5.0);
  // Bytes due exactly at the given time are included, and sendAt adds no carriage return to the 27
  // written above.
  EXPECT_EQ(peer.takeBytes(5.0).size(), 27u);
}

}  // namespace
