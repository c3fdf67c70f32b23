/*
 * Runs the link check, the port-change handler and the alarm against a scripted instrument,
 * judging them by the commands sent, the screen rows, the bells and the time passed on the test
 * backend. Replies, failing ports and key presses have to be set up first, because the call under
 * test runs to its end before the expectations look at the result. What shows only while a
 * question is waiting is therefore caught by a handler on F1, pressed ahead of the answering key.
 * The fixture starts with COM1 selected, and the port number, the link state and the counters are
 * shared between the fixture's callbacks and the expectations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "tests/link/link_fixture.h"

namespace ilink {
namespace {

// The constructor leaves the port closed, since opening it is part of what checkLink does; the
// portHandler tests call openPort() themselves.
class CheckLinkTest : public LinkTest {
 protected:
  // An instrument that answers the whole check.
  void instrumentAnswers(platform::ScriptedPeer& p) {
    p.addReply("a", "Auto range", 0.2);
    p.addReply(std::string(kFirmwareVersion), "VX-3 firmware 4.2");
    p.addReply(std::string(kNormalTime), "Normal time");
  }
  // Restarting the clock here makes elapsed() cover this check alone. The result is false when the
  // script runs out while the check still waits.
  bool checkRuns() {
    start = plat.now();
    return run([&] { checkLink(link); });
  }
};

TEST_F(CheckLinkTest, InstrumentAnswers) {
  instrumentAnswers(peer);
  ASSERT_TRUE(checkRuns()) << lastExhaustion;
  EXPECT_TRUE(link.linkOk);
  EXPECT_TRUE(link.channelOpen);
  EXPECT_EQ(plat.openPort(), 1);
  EXPECT_EQ(peer.commands(),
            (std::vector<std::string>{"a", "\x10", "\x14", "\x03", std::string(kNormalTime)}));
  EXPECT_EQ(link.timeCode, "   ");
  EXPECT_FLOAT_EQ(link.timeBase, 880);
  EXPECT_EQ(link.reply, "Normal time");
  EXPECT_EQ(row(20), "");
  EXPECT_EQ(bells(), 0);
}

TEST_F(CheckLinkTest, AnyTextEndedWithinThreeSecondsWillDo) {
  link.timeBase = 440;
  // 2.9 s is just inside the 3 s limit. The control byte and the unknown text don't matter, only
  // the carriage return that ends them.
  peer.addRawReply("a", "?\x01garbage\r", 2.9);
  peer.addReply(std::string(kNormalTime), "Short?");
  ASSERT_TRUE(checkRuns()) << lastExhaustion;
  EXPECT_TRUE(link.linkOk);
  // The measuring time is not confirmed.
  EXPECT_EQ(link.timeCode, "-??");
  EXPECT_FLOAT_EQ(link.timeBase, 440);
}

TEST_F(CheckLinkTest, NoAnswerIsACommunicationError) {
  struct Case {
    const char* name;
    std::string bytes;
    double delay;
  };
  const std::vector<Case> cases = {
      {"silent", "", 0},
      {"no terminator", "Auto range", 0.1},
      {"late", "Auto range\r", 3.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshPeer().addRawReply("a", c.bytes, c.delay);
    // Blanked so that the message found below was printed by this case and not left by the one
    // before.
    console::clearRows(con, 20);
    const int bellsBefore = bells();
    ASSERT_TRUE(checkRuns()) << lastExhaustion;
    EXPECT_FALSE(link.linkOk);
    EXPECT_FALSE(link.channelOpen);
    EXPECT_FALSE(plat.serialOpen());
    EXPECT_EQ(row(20), " ### RS-232 Communication Error");
    EXPECT_EQ(row(21), " *** Current communication port : COM1");
    EXPECT_EQ(row(22), " --> Check the serial cable connection and switch ON the VX-3");
    EXPECT_EQ(bells() - bellsBefore, 3);
    // 3 s for the answer and the 2 s between the alarm beeps.
    EXPECT_GE(elapsed(), 5.0);
    EXPECT_LT(elapsed(), 5.2);
  }
}

TEST_F(CheckLinkTest, MissingPortSwitchesToTheOther) {
  comPort = 2;
  plat.failOpen(2, "COM2: /dev/ttyS1 is in use by another program");
  instrumentAnswers(peer);
  console::bindKey(con, 1, [this] {
    snapshots.clear();
    for (int r = 20; r <= 23; ++r) {
      snapshots.push_back(row(r));
    }
  });
  console::enableKey(con, 1);
  // F1 goes to the handler and doesn't answer the question, so the rows are copied before the
  // space lets the check go on to COM1.
  plat.pressWhenIdle({platform::kKeyF1, ' '});
  ASSERT_TRUE(checkRuns()) << lastExhaustion;
  ASSERT_EQ(snapshots.size(), 4u);
  EXPECT_EQ(snapshots[0], " ### COM2 is not available on this computer");
  EXPECT_EQ(snapshots[1], "     COM2: /dev/ttyS1 is in use by another program");
  EXPECT_EQ(snapshots[2], " *** Serial Port will be changed to COM1");
  EXPECT_EQ(snapshots[3], " --> Press any key to continue");
  EXPECT_EQ(bells(), 1);
  EXPECT_FLOAT_EQ(comPort, 1);
  EXPECT_EQ(plat.openPort(), 1);
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(link.linkOk);
}

TEST_F(CheckLinkTest, PortsAlternateWhileNeitherOpens) {
  plat.failOpen(1, "");
  plat.failOpen(2, "");
  plat.typeWhenIdle("x");
  plat.typeWhenIdle("y");
  plat.typeWhenIdle("z");
  // The fourth question waits for a key that never comes.
  EXPECT_FALSE(checkRuns());
  EXPECT_EQ(redraws, 3);
  // The turns are COM1 fails, x, COM2 fails, y, COM1 fails, z, COM2 fails. The port number is
  // already 1 while the fourth question waits, whereas the panel is redrawn only after a key,
  // hence three redraws.
  EXPECT_FLOAT_EQ(comPort, 1);
  EXPECT_EQ(row(20), " ### COM2 is not available on this computer");
  // With an empty error text there is no detail row, so this line moves up from row 22 to row 21.
  EXPECT_EQ(row(21), " *** Serial Port will be changed to COM1");
  EXPECT_FALSE(link.linkOk);
}

// With the program's way out set, the question names what the ports are and Esc
// ends the turns; any other key goes on to the other port as before.
TEST_F(CheckLinkTest, EscGivesUpThePortsWhenTheProgramOffersIt) {
  plat.failOpen(1, "COM1 (/dev/ttyS0) does not exist");
  plat.failOpen(2, "COM2 (/dev/ttyS1) does not exist");
  int abandoned = 0;
  link.abandonPorts = [&] { ++abandoned; };
  plat.typeWhenIdle("x");
  plat.typeWhenIdle("\x1b");
  ASSERT_TRUE(checkRuns()) << lastExhaustion;
  EXPECT_EQ(abandoned, 1);
  // Only the "x" led to a redraw; Esc leaves without one.
  EXPECT_EQ(redraws, 1);
  EXPECT_FALSE(link.linkOk);
  EXPECT_FALSE(link.channelOpen);
  EXPECT_FALSE(plat.serialOpen());
  EXPECT_TRUE(peer.commands().empty());
  EXPECT_EQ(row(20), " ### COM2 is not available on this computer");
  EXPECT_EQ(row(21), "     COM2 (/dev/ttyS1) does not exist");
  EXPECT_EQ(row(22), " *** Serial Port will be changed to COM1");
  EXPECT_EQ(row(23), " --> Press any key to continue");
  EXPECT_EQ(row(24), "     COM1 and COM2 here name the serial devices; Esc ends the program");
}

TEST_F(CheckLinkTest, WithoutAWayOutEscIsAnyKey) {
  plat.failOpen(1, "");
  instrumentAnswers(peer);
  plat.typeWhenIdle("\x1b");
  ASSERT_TRUE(checkRuns()) << lastExhaustion;
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(plat.openPort(), 2);
  EXPECT_TRUE(link.linkOk);
}

TEST_F(CheckLinkTest, PortHandlerSwitchesOnYes) {
  openPort();
  bool written = false;
  int restarts = 0;
  link.writeParameters = [&] {
    written = true;
    // Pins the order: the new port number must be set before the parameters are written, or the
    // old one would be saved.
    EXPECT_FLOAT_EQ(comPort, 2);
    return true;
  };
  link.requestRestart = [&] { ++restarts; };
  spares.emplace_back();
  instrumentAnswers(peer);
  console::bindKey(con, 1, [this] { snapshots.push_back(row(20)); });
  console::enableKey(con, 1);
  // "q" is neither yes nor no, so it rings the bell and the question stays open for the "y".
  plat.pressWhenIdle({platform::kKeyF1, 'q', 'y'});
  ASSERT_TRUE(run([&] { portHandler(link); })) << lastExhaustion;
  ASSERT_EQ(snapshots.size(), 1u);
  EXPECT_EQ(snapshots[0], " --> Change to COM2 [Y/N] ?");
  EXPECT_EQ(bells(), 1);  // for the "q"
  EXPECT_TRUE(written);
  EXPECT_EQ(restarts, 1);
  EXPECT_FLOAT_EQ(comPort, 2);
  EXPECT_EQ(plat.openPort(), 2);
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(link.linkOk);
  EXPECT_EQ(con.regionTop, 1);
}

TEST_F(CheckLinkTest, PortHandlerKeepsThePortOnNo) {
  openPort();
  bool written = false;
  // The assignment is intended: it records the call and returns true.
  link.writeParameters = [&] { return written = true; };
  instrumentAnswers(peer);
  plat.typeWhenIdle("n");
  ASSERT_TRUE(run([&] { portHandler(link); })) << lastExhaustion;
  EXPECT_FALSE(written);
  EXPECT_FLOAT_EQ(comPort, 1);
  EXPECT_EQ(plat.openPort(), 1);
  EXPECT_TRUE(link.linkOk);
  // Answering no still runs the check once, on the port that was kept.
  EXPECT_EQ(peer.timesSent("a"), 1);
}

TEST_F(CheckLinkTest, AlarmBeeps) {
  start = plat.now();
  ASSERT_TRUE(run([&] { alarmBeeps(link); })) << lastExhaustion;
  EXPECT_EQ(bells(), 3);
  // Three beeps spread over 2 s; together with the 3 s wait for an answer they give the 5 s
  // minimum expected of a failed check.
  EXPECT_GE(elapsed(), 2.0);
  EXPECT_LT(elapsed(), 2.1);
}

}  // namespace
}  // namespace ilink
