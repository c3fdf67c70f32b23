#include "vx3servr/servr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/keys.h"
#include "platform/test_platform.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sim_peer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCtrlQ = 17;
const std::string kCfgLine1 =
    "  1                          Serial Communication Port Number [ 1 / 2 ]\r\n";

// A whole run in a directory of its own, with a scripted instrument that answers
// the start-up requests and the closing pair.
class ServrRun : public ::testing::Test {
 protected:
  ServrRun() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("vx3servr_run_" + std::to_string(rd()));
    fs::create_directories(dir_);
    home_ = fs::current_path();
    fs::current_path(dir_);
    plat.setPeer(&peer);
    peer.addReply("\x10", "VX-3 ver. 3.05");
    peer.addReply("\x14\x12", "Diagnostic mode R");
    peer.addReply("\x14\x03", "Diagnostic mode off");
  }
  ~ServrRun() override {
    fs::current_path(home_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void writeCfg(const std::string& text) {
    std::ofstream(dir_ / "PARVX3.CFG", std::ios::binary) << text;
  }
  std::string readLog() const {
    std::ifstream in(dir_ / vx3servr::kLogFileName, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool logExists() const { return fs::exists(dir_ / vx3servr::kLogFileName); }

  // Runs the program; false when it did not end by itself.
  bool runProgram() {
    try {
      exitCode = vx3servr::runVx3servr(plat);
    } catch (const platform::ScriptExhausted& e) {
      ADD_FAILURE() << "program did not end: " << e.reason;
      return false;
    }
    return true;
  }
  std::string shownRow(int n) const {
    std::string text = plat.screenRow(n);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  fs::path dir_;
  fs::path home_;
  platform::TestPlatform plat;
  platform::ScriptedPeer peer;
  int exitCode = -1;
};

const std::string kHeader = "\r\n01-01-2025    10:00:00\r\n----------------------\r\n\r\n";

TEST(ServrComPort, FirstValueOfTheFirstLine) {
  struct Case {
    std::string text;
    bool ok;
    float port;
  };
  const std::vector<Case> cases = {
      {kCfgLine1, true, 1},
      {"  2 Serial port\r\n 3 0 12 90 x\r\n", true, 2},
      {"  0 Serial port\r\n", true, 1},
      {"  3 Serial port\r\n", true, 1},
      {"  2.5 Serial port\r\n", true, 1},
      {"2\r\n", true, 2},
      {"", false, 0},
      {"COM2\r\n", false, 0},
  };
  for (const Case& c : cases) {
    float port = -1;
    std::string err;
    const bool ok = vx3servr::readComPort(c.text, &port, &err);
    EXPECT_EQ(ok, c.ok) << "text: " << c.text;
    if (ok && c.ok) {
      EXPECT_EQ(port, c.port) << "text: " << c.text;
    }
  }
}

TEST(ServrLog, RunHeaderPutsTheTimeInColumn15) {
  EXPECT_EQ(vx3servr::logRunHeader("03-05-2025", "14:07:09"),
            "\r\n03-05-2025    14:07:09\r\n----------------------\r\n\r\n");
}

TEST_F(ServrRun, PassesKeysShowsRepliesAndLogsTheExchange) {
  writeCfg("  2                          Serial Communication Port Number [ 1 / 2 ]\r\n");
  peer.addReply("s", "S1,2");
  plat.pressWhenIdle({'s'});
  plat.pressWhenIdle({1, platform::kKeyEnter, 'A', platform::kKeyF1, platform::kKeyUp});
  plat.pressWhenIdle({kCtrlQ});
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitNormal);
  EXPECT_EQ(plat.openPort(), 0);

  // Enter and Ctrl+Q never reach the instrument; F1 and the cursor key go as the
  // PC's two characters, character 0 and the scan code.
  EXPECT_EQ(peer.sent(), std::string("\x10\x14\x12s\x01"
                                     "A") +
                             std::string(1, '\0') + ";" + std::string(1, '\0') + "H\x14\x03");

  EXPECT_EQ(readLog(), kHeader + "VX-3 ver. 3.05\r\nDiagnostic mode R\r\n  sS1,2\r  \x01  A  " +
                           std::string(1, '\0') + ";  " + std::string(1, '\0') +
                           "HDiagnostic mode off\r\n");

  EXPECT_EQ(shownRow(1), "*** Program VX3SERVR for service use only -> diag R");
  EXPECT_EQ(shownRow(2), "*** Serial Communication Port : COM 2");
  EXPECT_EQ(shownRow(3), "");
  EXPECT_EQ(shownRow(4), "-> Print <CTRL Q> to exit");
  EXPECT_EQ(shownRow(5), "VX-3 ver. 3.05");
  EXPECT_EQ(shownRow(6), "Diagnostic mode R");
  EXPECT_EQ(shownRow(7), "s S1,2");
  EXPECT_EQ(plat.screenColor(7, 1), 12);
  EXPECT_EQ(plat.screenColor(7, 2), 12);
  EXPECT_EQ(plat.screenColor(7, 3), 10);
  EXPECT_EQ(plat.screenColor(7, 6), 10);
  const std::string keysShown =
      std::string("\x01 A ") + std::string(1, '\0') + "; " + std::string(1, '\0') + "H ";
  EXPECT_EQ(shownRow(8), keysShown + "Diagnostic mode off");
  EXPECT_EQ(plat.screenColor(8, 11), 7);
  EXPECT_EQ(shownRow(25), "");
}

TEST_F(ServrRun, InstrumentLineEndsGiveOneScreenLineAndStayInTheLog) {
  writeCfg(kCfgLine1);
  platform::ScriptedPeer diagnostic;
  diagnostic.addReply("\x10", "VX-3 ver. 3.05");
  diagnostic.addRawReply("\x14\x12", "Diagnostic mode R\r\n");
  diagnostic.addReply("\x14\x03", "Diagnostic mode off");
  diagnostic.addRawReply("s", "T=21\r\nU=5\r\n");
  plat.setPeer(&diagnostic);
  plat.pressWhenIdle({'s'});
  plat.pressWhenIdle({kCtrlQ});
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(plat.openPort(), 0);
  EXPECT_EQ(shownRow(7), "s T=21");
  EXPECT_EQ(shownRow(8), "U=5");
  EXPECT_EQ(shownRow(9), "Diagnostic mode off");
  EXPECT_EQ(readLog(), kHeader +
                           "VX-3 ver. 3.05\r\nDiagnostic mode R\r\n\n  sT=21\r\nU=5\r\n"
                           "Diagnostic mode off\r\n");
}

// A flood taken in one read leaves out of the screen model what has scrolled
// away: the screen and the log are the same as when the same bytes come a few
// at a time. Line ends of every kind, rows that wrap, a row filled to column 80.
TEST_F(ServrRun, AFloodAtOnceShowsWhatTheSameBytesShowInPieces) {
  // The tail decides what the screen shows: no row wraps there, so a line end
  // too few left out would show.
  const std::vector<std::string> tailEnds = {"\r\n", "\n", "\r", "\n\r"};
  for (std::size_t kind = 0; kind < tailEnds.size() * 2; ++kind) {
    SCOPED_TRACE(kind);
    std::string flood;
    for (int i = 0; i < 300; ++i) {
      std::string text = "line " + std::to_string(i);
      switch (i % 7) {
      case 0:
        flood += text + "\r\n";
        break;
      case 1:
        flood += text + "\n";
        break;
      case 2:
        flood += text + "\r";
        break;
      case 3:
        flood += text + std::string(100, 'w') + "\r\n";
        break;
      case 4:
        flood += text + std::string(80 - text.size(), 'x') + "\r\n";
        break;
      case 5:
        flood += "\r\n\r\n";
        break;
      default:
        flood += text + "\n\r";
        break;
      }
    }
    for (std::size_t i = 0; i < 30 + kind % 3; ++i) {
      std::string text = "tail " + std::to_string(i);
      if (i % 5 == 4) {
        text += std::string(80 - text.size(), 'x');  // to column 80: no wrap yet
      }
      flood += text + tailEnds[kind % tailEnds.size()];
    }
    flood += "the end, no line end";
    struct Result {
      platform::ScreenImage screen;
      int row = 0;
      int column = 0;
      std::string log;
    };
    const auto run = [&](std::size_t piece) {
      platform::TestPlatform host;
      platform::ScriptedPeer instrument;
      instrument.addReply("\x10", "VX-3 ver. 3.05");
      instrument.addReply("\x14\x12", "Diagnostic mode R");
      instrument.addReply("\x14\x03", "Diagnostic mode off");
      host.setPeer(&instrument);
      fs::remove(dir_ / vx3servr::kLogFileName);
      writeCfg(kCfgLine1);
      // The cursor first reaches the bottom row, then the flood comes.
      std::string first;
      for (int i = 0; i < 30; ++i) {
        first += "first " + std::to_string(i) + "\r\n";
      }
      // A line not ended yet when the flood comes.
      instrument.sendAt(4.0, first + "unfinished ");
      for (std::size_t at = 0; at < flood.size(); at += piece) {
        instrument.sendAt(5.0 + 0.002 * static_cast<double>(at / piece), flood.substr(at, piece));
      }
      // The last picture before Ctrl+Q, whose answer scrolls the screen again.
      Result shown;
      host.whenPresented = [&shown](platform::TestPlatform& p) {
        if (p.steadySeconds() < 19.0) {
          shown = Result{p.screen(), p.shownCursorRow(), p.shownCursorColumn(), ""};
        }
      };
      host.pressKeyAt(20.0, kCtrlQ);
      int code = -1;
      try {
        code = vx3servr::runVx3servr(host);
      } catch (const platform::ScriptExhausted& e) {
        ADD_FAILURE() << "pieces of " << piece << ": " << e.reason;
      }
      EXPECT_EQ(code, vx3servr::kExitNormal);
      shown.log = readLog();
      return shown;
    };
    const Result atOnce = run(flood.size());
    const Result inPieces = run(7);
    EXPECT_TRUE(atOnce.screen == inPieces.screen);
    for (int r = 1; r <= 25; ++r) {
      SCOPED_TRACE(r);
      std::string a;
      std::string b;
      for (int c = 0; c < 80; ++c) {
        a += static_cast<char>(atOnce.screen[static_cast<std::size_t>((r - 1) * 80 + c)].ch);
        b += static_cast<char>(inPieces.screen[static_cast<std::size_t>((r - 1) * 80 + c)].ch);
      }
      EXPECT_EQ(a, b);
    }
    EXPECT_EQ(atOnce.row, inPieces.row);
    EXPECT_EQ(atOnce.column, inPieces.column);
    EXPECT_EQ(atOnce.log, inPieces.log);
    EXPECT_NE(atOnce.log.find(flood), std::string::npos);
  }
}

TEST_F(ServrRun, ReplyItemSkipsLeadingBlanksAndEndsAtAComma) {
  writeCfg(kCfgLine1);
  platform::ScriptedPeer talkative;
  talkative.addReply("\x10", "   VX-3A ver. 3.05, build 7");
  talkative.addReply("\x14\x12", "Diagnostic mode R");
  talkative.addReply("\x14\x03", "Diagnostic mode off");
  plat.setPeer(&talkative);
  plat.pressWhenIdle({kCtrlQ});
  ASSERT_TRUE(runProgram());
  // The rest after the comma is the next item; the diagnostic answer that comes
  // after it is then shown and logged by the terminal as received.
  EXPECT_EQ(readLog(), kHeader +
                           "VX-3A ver. 3.05\r\nbuild 7\r\nDiagnostic mode R\r"
                           "Diagnostic mode off\r\n");
}

TEST_F(ServrRun, SecondRunAppendsAfterTheFirst) {
  writeCfg(kCfgLine1);
  plat.pressWhenIdle({kCtrlQ});
  ASSERT_TRUE(runProgram());
  const std::string first = readLog();

  platform::TestPlatform second;
  platform::ScriptedPeer peer2;
  second.setPeer(&peer2);
  second.setDate(2025, 3, 5);
  second.setTimeOfDay(14 * 3600 + 7 * 60 + 9);
  peer2.addReply("\x10", "VX-3 ver. 3.05");
  peer2.addReply("\x14\x12", "Diagnostic mode R");
  peer2.addReply("\x14\x03", "Diagnostic mode off");
  second.pressWhenIdle({'z'});
  second.pressWhenIdle({kCtrlQ});
  ASSERT_EQ(vx3servr::runVx3servr(second), vx3servr::kExitNormal);
  EXPECT_EQ(readLog(), first +
                           "\r\n03-05-2025    14:07:09\r\n----------------------\r\n\r\n"
                           "VX-3 ver. 3.05\r\nDiagnostic mode R\r\n  zDiagnostic mode off\r\n");
}

TEST_F(ServrRun, MissingParameterFileEndsBeforeAnythingIsSent) {
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitFailure);
  EXPECT_EQ(shownRow(1), "### Parameter Configuration File  PARVX3.CFG is missing or damaged");
  EXPECT_EQ(plat.bellCount(), 1);
  EXPECT_EQ(peer.sent(), "");
  EXPECT_FALSE(plat.serialOpen());
  EXPECT_FALSE(logExists());
}

TEST_F(ServrRun, DamagedFirstLineEndsTheSameWay) {
  writeCfg("COM1 Serial Communication Port Number\r\n");
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitFailure);
  EXPECT_EQ(shownRow(1), "### Parameter Configuration File  PARVX3.CFG is missing or damaged");
  EXPECT_EQ(peer.sent(), "");
  EXPECT_FALSE(logExists());
}

TEST_F(ServrRun, PortZeroOpensCom1) {
  writeCfg("  0                          Serial Communication Port Number [ 1 / 2 ]\r\n");
  int openedPort = 0;
  plat.whenIdle = [&openedPort](platform::TestPlatform& p) {
    openedPort = p.openPort();
    p.pressKey(kCtrlQ);
    return true;
  };
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(openedPort, 1);
  EXPECT_EQ(shownRow(2), "*** Serial Communication Port : COM 1");
}

TEST_F(ServrRun, PortThatCannotBeOpenedEndsWithAMessage) {
  writeCfg(kCfgLine1);
  plat.failOpen(1, "COM1 (/dev/ttyS0): no such device");
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitFailure);
  EXPECT_EQ(shownRow(1), "### Serial Communication Port COM1 cannot be opened");
  EXPECT_EQ(shownRow(2), "### COM1 (/dev/ttyS0): no such device");
  EXPECT_FALSE(logExists());
}

TEST_F(ServrRun, LogThatCannotBeWrittenEndsBeforeAnythingIsSent) {
  writeCfg(kCfgLine1);
  fs::create_directory(dir_ / vx3servr::kLogFileName);
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitFailure);
  EXPECT_EQ(shownRow(6).substr(0, 12), "### VX3.txt:");
  EXPECT_EQ(peer.sent(), "");
  EXPECT_FALSE(plat.serialOpen());
}

TEST_F(ServrRun, SilentInstrumentDoesNotHoldTheProgram) {
  writeCfg(kCfgLine1);
  platform::ScriptedPeer silent;
  plat.setPeer(&silent);
  plat.pressWhenIdle({'g'});
  plat.pressWhenIdle({kCtrlQ});
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitNormal);
  EXPECT_EQ(silent.sent(), "\x10\x14\x12g\x14\x03");
  EXPECT_EQ(readLog(), kHeader + "\r\n\r\n  g\r\n");
}

TEST_F(ServrRun, CtrlQDuringTheStartEndsAtOnce) {
  writeCfg(kCfgLine1);
  platform::ScriptedPeer silent;
  plat.setPeer(&silent);
  // During the wait for the answer to the version request.
  plat.pressKeyAt(1.5, kCtrlQ);
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitNormal);
  EXPECT_EQ(silent.sent(), "\x10\x14\x03");
  EXPECT_EQ(readLog(), kHeader + "\r\n");
  EXPECT_FALSE(plat.serialOpen());
}

TEST_F(ServrRun, WaitsEndOnTimeAcrossMidnight) {
  writeCfg(kCfgLine1);
  plat.setTimeOfDay(86399.5f);
  plat.pressWhenIdle({kCtrlQ});
  ASSERT_TRUE(runProgram());
  // Two drains, two one-second waits at start and one at the end, and a drain.
  EXPECT_LT(plat.now(), 5.0);
  EXPECT_EQ(readLog().substr(0, 25), "\r\n01-01-2025    23:59:59\r");
}

TEST_F(ServrRun, WorksWithTheSimulatedInstrument) {
  writeCfg(kCfgLine1);
  testing_support::SimPeer sim;
  plat.setPeer(&sim);
  plat.pressWhenIdle({'s'});
  plat.pressWhenIdle({kCtrlQ});
  ASSERT_TRUE(runProgram());
  const std::string log = readLog();
  EXPECT_NE(log.find("Diagnostic mode R\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  s"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(shownRow(6), "Diagnostic mode R");
  EXPECT_EQ(shownRow(7).substr(0, 2), "s ");
}

// The program's side of a scripted instrument, with a look at each moment the
// program takes bytes from the port.
class WatchedPeer final : public platform::SerialPeer {
 public:
  explicit WatchedPeer(platform::ScriptedPeer* inner) : inner_(inner) {}
  std::function<void(double)> onTake;
  void hostWrote(double now, std::string_view bytes) override {
    hostWroteAt.push_back(now);
    inner_->hostWrote(now, bytes);
  }
  double nextByteTime() const override { return inner_->nextByteTime(); }
  std::string takeBytes(double now) override {
    if (onTake) {
      onTake(now);
    }
    std::string bytes = inner_->takeBytes(now);
    delivered += bytes;
    takes.emplace_back(now, bytes.size());
    return bytes;
  }
  std::string delivered;
  // Each take: its time and how many bytes it gave.
  std::vector<std::pair<double, std::size_t>> takes;
  std::vector<double> hostWroteAt;

 private:
  platform::ScriptedPeer* inner_;
};

// A stream of every byte value: each pass writes what it took before the next
// pass takes more, and the log reaches the disk soon enough after a byte came
// that a power cut loses at most 0.2 s of the exchange, without a sync per byte.
TEST_F(ServrRun, LogIsWrittenOnEveryPassAndSyncedWellWithinAFifthOfASecond) {
  writeCfg(kCfgLine1);
  WatchedPeer watched(&peer);
  plat.setPeer(&watched);
  std::string stream;
  std::vector<double> sentAt;
  for (int i = 0; i < 400; ++i) {
    const double t = 5.0 + i * 0.005;
    const std::string b(1, static_cast<char>(i % 256));
    peer.sendAt(t, b);
    stream += b;
    sentAt.push_back(t);
  }
  // The program takes bytes twice a pass (the wait, then the read); what it
  // had taken two takes ago is in the file by now.
  std::size_t inFileShort = 0;
  std::vector<std::size_t> deliveredAt;
  watched.onTake = [&](double) {
    deliveredAt.push_back(watched.delivered.size());
    if (plat.now() >= 5.0 && plat.now() < 8.0 && deliveredAt.size() >= 3 &&
        readLog().size() < kHeader.size() + deliveredAt[deliveredAt.size() - 3]) {
      if (inFileShort == 0) {
        ADD_FAILURE() << "at " << plat.now() << ": file " << readLog().size() << " delivered "
                      << deliveredAt[deliveredAt.size() - 3] << " now " << watched.delivered.size();
      }
      ++inFileShort;
    }
  };
  plat.pressKeyAt(8.0, kCtrlQ);
  vx3servr::ServrTrace trace;
  ASSERT_NO_THROW(exitCode = vx3servr::runVx3servr(plat, &trace));
  EXPECT_EQ(inFileShort, 0u);
  const std::string log = readLog();
  EXPECT_NE(log.find("Diagnostic mode R\r\n" + stream + "Diagnostic mode off\r\n"),
            std::string::npos);
  // Seconds since midnight of the virtual clock's start (10:00:00) at plat time 0.
  const double day0 = 10.0 * 3600.0;
  for (double t : sentAt) {
    bool synced = false;
    for (float at : trace.syncTimes) {
      const double when = static_cast<double>(at) - day0;
      // The sync starts early enough to leave 0.03 s of the 0.2 s for itself.
      synced = synced || (when >= t - 0.01 && when <= t + 0.17);
    }
    ASSERT_TRUE(synced) << "byte at " << t << " s not on the disk within 0.17 s";
  }
  // Two seconds of a byte every 5 ms: about fifteen syncs, not four hundred.
  EXPECT_LT(trace.syncTimes.size(), 30u);
}

// How the bytes of the line reach the log and the screen: a byte that comes alone
// and a line that comes at once are taken at once, one pass each; bytes that
// stream one by one in pieces of a few bytes, each byte within 2 ms of its
// arrival; a flood as fast as it comes. Every pass writes the log before the
// next one takes more, and a key typed in a stream goes out at once.
TEST_F(ServrRun, BytesAndLinesAtOnceAByteStreamInPiecesAtMostTwoMillisecondsLate) {
  struct Case {
    const char* name;
    double gap;            // between pieces
    std::size_t count;     // pieces
    std::size_t size;      // bytes a piece
    double maxDelay;       // the latest a byte may be taken after it came
    std::size_t maxTakes;  // takes with bytes at most (0: one per piece)
  };
  const std::vector<Case> cases = {
      {"bytes alone, 20 ms apart", 0.02, 100, 1, 0.0, 0},
      {"19200 baud, byte by byte", 10.0 / 19200, 3840, 1, 0.002, 1650},
      {"lines of 32 bytes at 19200 baud", 32 * 10.0 / 19200, 120, 32, 0.0, 0},
      {"a flood of 4 KiB pieces", 0.001, 100, 4096, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::TestPlatform host;
    platform::ScriptedPeer instrument;
    instrument.addReply("\x10", "VX-3 ver. 3.05");
    instrument.addReply("\x14\x12", "Diagnostic mode R");
    instrument.addReply("\x14\x03", "Diagnostic mode off");
    WatchedPeer watched(&instrument);
    host.setPeer(&watched);
    fs::remove(dir_ / vx3servr::kLogFileName);
    writeCfg(kCfgLine1);

    constexpr double kStart = 5.0;
    constexpr double kKeyAt = 5.5;
    std::string stream;
    std::vector<double> dueAt;  // of each byte
    std::string beforeKey;
    for (std::size_t i = 0; i < c.count; ++i) {
      const double t = kStart + static_cast<double>(i) * c.gap;
      std::string piece;
      for (std::size_t k = 0; k < c.size; ++k) {
        piece += static_cast<char>('!' + (i * c.size + k) % 90);
      }
      instrument.sendAt(t, piece);
      stream += piece;
      dueAt.insert(dueAt.end(), piece.size(), t);
      if (t <= kKeyAt) {
        beforeKey += piece;
      }
    }
    host.pressKeyAt(kKeyAt, 'k');
    const double endAt = kStart + static_cast<double>(c.count) * c.gap + 1.0;
    host.pressKeyAt(endAt, kCtrlQ);

    // At each take, what the last earlier take gave is in the file.
    std::vector<std::uintmax_t> fileAtTake;
    std::size_t unwritten = 0;
    watched.onTake = [&](double now) {
      if (now >= endAt) {
        return;  // the closing answer, logged whole
      }
      std::error_code ec;
      const std::uintmax_t file = fs::file_size(dir_ / vx3servr::kLogFileName, ec);
      for (std::size_t k = watched.takes.size(); k-- > 0;) {
        if (watched.takes[k].first < kStart) {
          break;  // the answers at the start are logged whole, item by item
        }
        if (watched.takes[k].second > 0 && watched.takes[k].first < now) {
          if (file < fileAtTake[k] + watched.takes[k].second) {
            ++unwritten;
          }
          break;
        }
      }
      fileAtTake.push_back(ec ? 0 : file);
    };
    int code = -1;
    vx3servr::ServrTrace trace;
    ASSERT_NO_THROW(code = vx3servr::runVx3servr(host, &trace));
    EXPECT_EQ(code, vx3servr::kExitNormal);
    EXPECT_EQ(unwritten, 0u);

    double maxDelay = 0;
    std::size_t takesWithBytes = 0;
    std::size_t at = 0;
    for (const auto& [when, n] : watched.takes) {
      if (n == 0 || when < kStart || at >= dueAt.size()) {
        continue;
      }
      ++takesWithBytes;
      for (std::size_t k = at; k < at + n && k < dueAt.size(); ++k) {
        maxDelay = std::max(maxDelay, when - dueAt[k]);
        // On the disk within 0.17 s of its arrival, a piece gathered or not.
        const double day0 = 10.0 * 3600.0;
        bool synced = false;
        for (float syncAt : trace.syncTimes) {
          const double t = static_cast<double>(syncAt) - day0;
          synced = synced || (t >= when - 0.005 && t <= dueAt[k] + 0.17);
        }
        if (!synced) {
          ADD_FAILURE() << "byte due at " << dueAt[k] << " taken at " << when
                        << " not synced within 0.17 s";
          break;
        }
      }
      at += n;
    }
    EXPECT_LE(maxDelay, c.maxDelay + 1e-9);
    // One sync for every tenth of a second of the stream or so, not one a pass.
    const double seconds = static_cast<double>(c.count) * c.gap;
    EXPECT_LE(static_cast<double>(trace.syncTimes.size()), seconds / 0.1 + 10)
        << trace.syncTimes.size() << " syncs";
    EXPECT_LE(takesWithBytes, c.maxTakes == 0 ? c.count : c.maxTakes);
    // Between the pieces the program sleeps: a wait for each piece, or for each
    // gathering of a byte stream, and none for a sync's deadline or to see
    // whether a sync is done.
    std::size_t waits = 0;
    const double streamEnd = kStart + static_cast<double>(c.count - 1) * c.gap;
    for (double when : host.waitStarts()) {
      waits += when > kStart && when < streamEnd ? 1 : 0;
    }
    EXPECT_LE(static_cast<double>(waits), 1.1 * static_cast<double>(takesWithBytes) + 2)
        << waits << " waits for " << takesWithBytes << " takes";
    // The key was sent at the moment it was typed, in the middle of it all.
    EXPECT_NE(std::find(watched.hostWroteAt.begin(), watched.hostWroteAt.end(), kKeyAt),
              watched.hostWroteAt.end());
    EXPECT_NE(readLog().find("Diagnostic mode R\r\n" + beforeKey + "  k" +
                             stream.substr(beforeKey.size()) + "Diagnostic mode off\r\n"),
              std::string::npos);
  }
}

// The screen not shown for ten seconds (the program takes no bytes meanwhile):
// the 600 lines that came in that time are all in the log.
TEST_F(ServrRun, ALongStallLosesNoByte) {
  writeCfg(kCfgLine1);
  WatchedPeer watched(&peer);
  plat.setPeer(&watched);
  std::string stream;
  for (int i = 0; i < 600; ++i) {
    const std::string line = "line " + std::to_string(i) + " 0123456789abcdefghij\r\n";
    peer.sendAt(5.0 + i * (10.0 / 600), line);
    stream += line;
  }
  bool stalled = false;
  watched.onTake = [&](double now) {
    if (!stalled && now >= 5.0) {
      stalled = true;
      plat.advance(10.5);
    }
  };
  plat.pressKeyAt(17.0, kCtrlQ);
  ASSERT_TRUE(runProgram());
  EXPECT_TRUE(stalled);
  EXPECT_NE(readLog().find("Diagnostic mode R\r\n" + stream + "Diagnostic mode off\r\n"),
            std::string::npos);
  EXPECT_EQ(shownRow(23), "Diagnostic mode off");
}

// A terminal that takes no output for a minute (stopped, a frozen link) while
// the instrument streams lines at 19200 baud: the port is still read, VX3.txt
// grows with every take and is synced as always, no byte is lost, and the first
// picture after the stall shows the state of then, its last line the last one
// that had come.
TEST_F(ServrRun, AStalledTerminalHoldsUpNeitherThePortNorTheLog) {
  writeCfg(kCfgLine1);
  WatchedPeer watched(&peer);
  plat.setPeer(&watched);
  constexpr double kFrom = 5.0;
  constexpr double kStallFrom = 6.0;
  constexpr double kStallUntil = 66.0;
  constexpr double kLinePeriod = 32 * 10.0 / 19200;
  std::string stream;
  std::vector<std::string> lines;
  for (int i = 0; kFrom + i * kLinePeriod < 70.0; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "L%06d abcdefghijklmnopqrstuv\r\n", i);
    peer.sendAt(kFrom + i * kLinePeriod, line);
    stream += line;
    lines.emplace_back(line, 30);
  }
  plat.stallScreen(kStallFrom, kStallUntil);
  std::size_t takesInStall = 0;
  std::size_t logShort = 0;
  std::size_t deliveredBefore = 0;
  watched.onTake = [&](double now) {
    if (now >= kStallFrom && now < kStallUntil) {
      ++takesInStall;
      // What the takes before this one gave is in the file.
      if (readLog().size() < kHeader.size() + deliveredBefore) {
        ++logShort;
      }
    }
    deliveredBefore = watched.delivered.size();
  };
  std::string firstAfter;
  std::string lastLineThen;
  plat.whenPresented = [&](platform::TestPlatform& p) {
    if (firstAfter.empty() && p.now() >= kStallUntil) {
      firstAfter = p.screenRow(23);
      const std::string& got = watched.delivered;
      const std::size_t end = got.rfind("\r\n");
      const std::size_t start = got.rfind("\r\n", end - 1);
      lastLineThen = got.substr(start + 2, end - start - 2);
    }
  };
  plat.pressKeyAt(72.0, kCtrlQ);
  vx3servr::ServrTrace trace;
  ASSERT_NO_THROW(exitCode = vx3servr::runVx3servr(plat, &trace));
  EXPECT_GT(plat.stalledPresents(), 0);
  EXPECT_GT(takesInStall, 3000u);
  EXPECT_EQ(logShort, 0u);
  // Synced as usual all through the stall: never more than 0.15 s apart.
  const double day0 = 10.0 * 3600.0;
  double lastSync = kStallFrom;
  for (float at : trace.syncTimes) {
    const double t = static_cast<double>(at) - day0;
    if (t > kStallFrom && t < kStallUntil) {
      EXPECT_LE(t - lastSync, 0.15) << "no sync between " << lastSync << " and " << t;
      lastSync = t;
    }
  }
  EXPECT_GE(lastSync, kStallUntil - 0.15);
  EXPECT_NE(readLog().find("Diagnostic mode R\r\n" + stream + "Diagnostic mode off\r\n"),
            std::string::npos);
  ASSERT_FALSE(lastLineThen.empty());
  EXPECT_EQ(firstAfter, lastLineThen + std::string(80 - lastLineThen.size(), ' '));
}

// The adapter is pulled and plugged in again: the screen says so, keys typed
// meanwhile are not sent, the log keeps what came before and after, and the
// port is opened again by its name.
TEST_F(ServrRun, APortThatGoesAwayIsOpenedAgainWhenItComesBack) {
  writeCfg(kCfgLine1);
  WatchedPeer watched(&peer);
  plat.setPeer(&watched);
  peer.sendAt(4.0, "A1\r\n");
  peer.sendAt(6.5, "lost\r\n");
  peer.addReply("y", "Y ok");
  bool pulled = false;
  watched.onTake = [&](double now) {
    if (!pulled && now >= 5.0) {
      pulled = true;
      plat.vanishSerial(8.0);
    }
  };
  plat.advance(0);
  plat.pressKeyAt(5.5, 'x');
  plat.pressKeyAt(6.0, 'z');
  plat.pressKeyAt(9.0, 'y');
  plat.pressKeyAt(10.0, kCtrlQ);
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitNormal);
  EXPECT_EQ(peer.sent(), "\x10\x14\x12y\x14\x03");
  EXPECT_EQ(readLog(), kHeader +
                           "VX-3 ver. 3.05\r\nDiagnostic mode R\r\nA1\r\n  yY ok\r"
                           "Diagnostic mode off\r\n");
  EXPECT_EQ(shownRow(7), "A1");
  EXPECT_EQ(shownRow(8), "### COM1: the serial device has gone away");
  EXPECT_EQ(shownRow(9), "*** Waiting for COM1 to come back; keys typed meanwhile are not sent");
  EXPECT_EQ(shownRow(10), "### Key not sent: COM1 is away");
  EXPECT_EQ(shownRow(11), "*** COM1 is back");
  // Messages in the normal colour; the key and the answer in theirs.
  EXPECT_EQ(plat.screenColor(8, 1), 7);
  EXPECT_EQ(plat.screenColor(10, 1), 7);
  EXPECT_EQ(plat.screenColor(11, 1), 7);
  EXPECT_EQ(shownRow(12), "y Y ok");
  EXPECT_EQ(plat.bellCount(), 2);
  EXPECT_EQ(plat.watchedPort(), 0);
}

// Ctrl+Q typed before its key slots are set up still ends the program, and is
// never sent.
TEST_F(ServrRun, CtrlQInTheFirstMomentEndsTheProgram) {
  writeCfg(kCfgLine1);
  plat.pressKeyAt(0.05, kCtrlQ);
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitNormal);
  EXPECT_EQ(peer.sent(), "\x10\x14\x12\x14\x03");
  EXPECT_EQ(readLog(), kHeader + "VX-3 ver. 3.05\r\nDiagnostic mode R\r\nDiagnostic mode off\r\n");
}

// VX3.txt removed while the program runs: a new one is started and holds what
// came after its last sync.
TEST_F(ServrRun, ALogRemovedWhileRunningGoesOnInANewFile) {
  writeCfg(kCfgLine1);
  WatchedPeer watched(&peer);
  plat.setPeer(&watched);
  peer.sendAt(5.01, "B1\r\n");
  peer.sendAt(6.0, "B2\r\n");
  bool removed = false;
  watched.onTake = [&](double now) {
    if (!removed && now >= 5.0) {
      removed = true;
      fs::remove(dir_ / vx3servr::kLogFileName);
    }
  };
  plat.pressKeyAt(7.0, kCtrlQ);
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(readLog(), "B1\r\nB2\r\nDiagnostic mode off\r\n");
  EXPECT_EQ(shownRow(8), "*** VX3.txt was removed; a new one goes on");
}

TEST_F(ServrRun, ALogOnAFullDiskEndsBeforeAnythingIsSent) {
  writeCfg(kCfgLine1);
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  fs::create_symlink("/dev/full", dir_ / vx3servr::kLogFileName);
  ASSERT_TRUE(runProgram());
  EXPECT_EQ(exitCode, vx3servr::kExitFailure);
  EXPECT_EQ(shownRow(6).substr(0, 12), "### VX3.txt:");
  EXPECT_NE(shownRow(6).find("No space left"), std::string::npos) << shownRow(6);
  EXPECT_EQ(peer.sent(), "");
}

// A log the run made itself and could not start is taken away: the directory is
// as it was, with no empty VX3.txt.
TEST_F(ServrRun, ALogThatCannotStartOnAFullDiskIsNotLeftBehind) {
  writeCfg(kCfgLine1);
  {
    testing_support::FileSizeLimit full(0);
    ASSERT_TRUE(runProgram());
  }
  EXPECT_EQ(exitCode, vx3servr::kExitFailure);
  EXPECT_EQ(shownRow(6).substr(0, 12), "### VX3.txt:");
  EXPECT_FALSE(fs::exists(dir_ / vx3servr::kLogFileName));
  EXPECT_EQ(peer.sent(), "");
}

}  // namespace
