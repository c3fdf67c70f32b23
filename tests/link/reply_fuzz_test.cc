// Random bytes into the reply decoder and into the reply wait, from a fixed seed:
// whatever the line carries, the parser keeps its fields consistent and the wait
// returns, keeps its reply to the status field and draws nothing outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/reply.h"
#include "tests/link/link_fixture.h"

namespace ilink {
namespace {

constexpr const char* kTypical = "GR4M* +0184 +1367 A4| 0.1%";
// Bytes that matter to the decoder, with some that must not.
constexpr char kAlphabet[] = " *+-.0123456789#E|GARMx%\r\n\x1a\x00\xff";

// A quote of the text with its unprintable bytes as \xNN, for failure messages.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127) {
      out += c;
    } else {
      const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out + "\"";
}

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : rng_(seed) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : rng_() % n; }
  char anyByte() { return static_cast<char>(rng_() & 0xff); }
  char alphabetByte() { return kAlphabet[below(sizeof kAlphabet - 1)]; }

  std::string randomBytes(std::size_t maxLength) {
    std::string text(below(maxLength + 1), ' ');
    for (char& c : text) {
      c = below(2) == 0 ? anyByte() : alphabetByte();
    }
    return text;
  }

  // The typical reply with a few bytes replaced, inserted or removed.
  std::string mutatedReply() {
    std::string text = kTypical;
    const std::size_t edits = 1 + below(3);
    for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = below(text.size());
      switch (below(4)) {
      case 0:
        text[at] = alphabetByte();
        break;
      case 1:
        text.insert(at, 1, alphabetByte());
        break;
      case 2:
        text.erase(at, 1 + below(4));
        break;
      default:
        text.resize(at);
        break;
      }
    }
    return text;
  }

 private:
  std::mt19937 rng_;
};

// What a decoded reply must satisfy whatever the text was.
void checkParsed(const std::string& text) {
  const ParsedReply p = parseMeasurementReply(text);
  SCOPED_TRACE(quoted(text));
  EXPECT_EQ(p.instrumentError, text.size() >= 6 && text[4] == '#' && text[5] == 'E');
  const ParsedReply again = parseMeasurementReply(text);
  EXPECT_EQ(again.formatError, p.formatError);
  if (p.formatError) {
    EXPECT_EQ(p.rangeDigit, 0);
    EXPECT_EQ(p.firstReading, 0);
    EXPECT_EQ(p.secondReading, 0);
    return;
  }
  EXPECT_EQ(again.firstReading, p.firstReading);
  EXPECT_EQ(again.secondReading, p.secondReading);
  const std::size_t star = text.find('*');
  ASSERT_NE(star, std::string::npos);
  ASSERT_GT(text.size(), star + 15);
  EXPECT_EQ(text[star + 1], ' ');
  EXPECT_EQ(p.rangeDigit, static_cast<float>(text[star + 15] - '0'));
  EXPECT_GE(p.rangeDigit, 0);
  EXPECT_LE(p.rangeDigit, 6);
  // A sign and four digits hold at most 9999 before the range scale.
  const float scale = std::pow(10.0f, 6.0f - p.rangeDigit);
  for (float reading : {p.firstReading, p.secondReading}) {
    EXPECT_TRUE(std::isfinite(reading));
    EXPECT_LE(std::fabs(reading * scale), 9999.5f);
  }
}

TEST(Reply, RandomBytesNeverBreakTheDecoder) {
  Noise noise(20250611);
  int readings = 0;
  for (int i = 0; i < 60000; ++i) {
    std::string text;
    switch (i % 3) {
    case 0:
      text = noise.randomBytes(40);
      break;
    case 1:
      text = noise.mutatedReply();
      break;
    default:
      // A star with random fields behind it, where the decoder looks.
      text = noise.randomBytes(6) + "* " + noise.randomBytes(20);
      break;
    }
    checkParsed(text);
    if (!parseMeasurementReply(text).formatError) {
      ++readings;
    }
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  // The mutations keep many replies readable, so both outcomes were exercised.
  EXPECT_GT(readings, 1000);
}

class AwaitReplyFuzzTest : public LinkTest {
 protected:
  AwaitReplyFuzzTest() { openPort(); }

  // True for the cells the reply wait may draw: columns 52..80 of rows 1, 2, 23.
  static bool inReplyZone(std::size_t index) {
    const std::size_t r = index / console::kCols + 1;
    const std::size_t c = index % console::kCols + 1;
    return (r == 1 || r == 2 || r == 23) && c >= console::kStatusColumn;
  }
};

TEST_F(AwaitReplyFuzzTest, RandomStreamsNeverBreakTheWait) {
  Noise noise(7031);
  const std::vector<std::string> commands = {"g", "g", "g", "?", "a", "r", "i", "\x1a", "@"};
  // Something on every row, so that a stray print shows.
  for (int r = 1; r <= 24; ++r) {
    console::placeCursor(con, r, 1);
    console::printText(con, std::string(80, static_cast<char>('A' + r)));
  }
  for (int round = 0; round < 300; ++round) {
    const std::string command = commands[noise.below(commands.size())];
    std::string bytes;
    switch (noise.below(5)) {
    case 0:
      bytes = noise.randomBytes(60);
      break;
    case 1:
      // A line that never ends within the wait.
      bytes = noise.randomBytes(3000);
      break;
    default:
      bytes = noise.mutatedReply() + (noise.below(4) == 0 ? "" : "\r");
      break;
    }
    SCOPED_TRACE("round " + std::to_string(round) + " command " + quoted(command) + " bytes " +
                 quoted(bytes.substr(0, 80)));
    link.repetitionCount = static_cast<int>(noise.below(4));
    if (noise.below(8) == 0) {
      plat.setTimeOfDay(86400.0f - static_cast<float>(noise.below(30)));
    }
    if (noise.below(12) == 0) {
      plat.failNextRead();
    }
    // The bytes come in a few pieces at random moments of the wait.
    double at = plat.now();
    for (std::size_t pos = 0; pos < bytes.size();) {
      const std::size_t piece = 1 + noise.below(bytes.size() - pos);
      at += static_cast<double>(noise.below(2000)) / 1000.0;
      peer.sendAt(at, bytes.substr(pos, piece));
      pos += piece;
    }
    const platform::ScreenImage before = con.cells;
    const int disarmsBefore = disarms;

    ASSERT_TRUE(exchangeRuns(command)) << lastExhaustion;

    EXPECT_LE(link.reply.size(), static_cast<std::size_t>(console::kStatusWidth));
    EXPECT_EQ(con.foreground, console::kColorNormal);
    EXPECT_GT(disarms, disarmsBefore);
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (!inReplyZone(i) && !(con.cells[i] == before[i])) {
        ADD_FAILURE() << "row " << i / console::kCols + 1 << " column " << i % console::kCols + 1
                      << " was drawn on";
        break;
      }
    }
    if (link.stopRequest) {
      EXPECT_EQ(link.reply, kNoMessageText);
    } else {
      const ParsedReply p = parseMeasurementReply(link.reply);
      EXPECT_EQ(link.formatError, p.formatError);
      if (!p.formatError) {
        EXPECT_EQ(link.firstReading, p.firstReading);
        EXPECT_EQ(link.secondReading, p.secondReading);
      }
    }
    if (HasFailure()) {
      break;
    }
    // Whatever is still on its way belongs to no command of the next round.
    ASSERT_TRUE(run([&] {
      plat.advance(std::max(0.0, at - plat.now()) + 0.5);
      drainInput(link);
    })) << lastExhaustion;
  }
}

}  // namespace
}  // namespace ilink
