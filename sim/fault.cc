/*
 * Reads fault descriptions, decides which replies they hit and alters the text of those replies.
 * parseFault takes the text apart word by word and looks the words up in two tables; faultName
 * reads the kind table the other way, so both use the same spelling. faultHits and applyFault work
 * on the parsed record and keep no state of their own. The caller passes in the random generator,
 * which only garbling draws from.
 */
#include "sim/fault.h"

#include <array>
#include <charconv>
#include <cmath>

namespace sim {

namespace {

constexpr double kMostLateSeconds = 86400;
constexpr double kMostDropped = 1000;

struct KindName {
  FaultKind kind;
  std::string_view name;
};

constexpr std::array<KindName, 10> kKinds{{
    {FaultKind::NoReply, "noreply"},
    {FaultKind::Late, "late"},
    {FaultKind::Garbled, "garble"},
    {FaultKind::Truncated, "truncate"},
    {FaultKind::ErrorReply, "error"},
    {FaultKind::Overflow, "overflow"},
    {FaultKind::MoveError, "moveerror"},
    {FaultKind::NoMarker, "nomarker"},
    {FaultKind::Dropped, "drop"},
    {FaultKind::Vanish, "vanish"},
}};

struct CommandName {
  std::string_view name;
  char command;
};

// "any" stores 0, which faultHits takes as no command named; the kind of the fault then decides
// which replies it hits.
constexpr std::array<CommandName, 6> kCommandNames{{
    {"esc", '\x1b'},
    {"ctrl-p", '\x10'},
    {"ctrl-x", '\x18'},
    {"ctrl-y", '\x19'},
    {"ctrl-z", '\x1a'},
    {"any", 0},
}};

// The word is a view into the caller's text, and *rest keeps what follows it: " late 5" gives
// "late" and leaves " 5". At the end of the text the word is empty, which parseFault takes as no
// more words.
std::string_view nextWord(std::string_view* rest) {
  std::size_t i = 0;
  while (i < rest->size() && (*rest)[i] == ' ') {
    ++i;
  }
  std::size_t j = i;
  while (j < rest->size() && (*rest)[j] != ' ') {
    ++j;
  }
  std::string_view word = rest->substr(i, j - i);
  rest->remove_prefix(j);
  return word;
}

bool parseCommand(std::string_view word, char* command) {
  for (const CommandName& c : kCommandNames) {
    if (word == c.name) {
      *command = c.command;
      return true;
    }
  }
  if (word.size() == 1) {
    *command = word[0];
    return true;
  }
  return false;
}

bool isMovement(char c) {
  return c == 'i' || c == 'o' || c == 'y' || c == 't' || c == 'r' || c == 'w';
}

}  // namespace

std::string_view faultKindsText() {
  return "noreply, late SECONDS, garble, truncate, error, overflow, moveerror, nomarker, "
         "drop COUNT, vanish";
}

std::string_view faultName(FaultKind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) {
      return k.name;
    }
  }
  return "?";
}

// The result is built in a local Fault and copied out only at the end, so *fault keeps its old
// value when the text is refused.
bool parseFault(std::string_view text, Fault* fault, std::string* err) {
  std::string_view rest = text;
  const std::string_view name = nextWord(&rest);
  Fault f;
  bool known = false;
  for (const KindName& k : kKinds) {
    if (k.name == name) {
      f.kind = k.kind;
      known = true;
    }
  }
  if (!known) {
    *err =
        "unknown fault '" + std::string(name) + "' (one of: " + std::string(faultKindsText()) + ")";
    return false;
  }
  std::string_view word = nextWord(&rest);
  // Only these two kinds read a number, and the word after them must be one: "drop 3 x" loses 3
  // bytes of the reply to x. With no further word the default in Fault stands.
  if (f.kind == FaultKind::Late || f.kind == FaultKind::Dropped) {
    if (!word.empty()) {
      double value = 0;
      const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
      // A day of lateness and a few hundred lost bytes are more than any test
      // needs; beyond them the number is a typing error.
      const double most = f.kind == FaultKind::Late ? kMostLateSeconds : kMostDropped;
      // The comparisons are negated so that a nan, which compares false with everything, is
      // refused too. The test of end refuses trailing characters, as in "5s", and the upper limit
      // keeps a count within int for the cast below.
      if (ec != std::errc() || end != word.data() + word.size() || !(value >= 0) ||
          !(value <= most) || (f.kind == FaultKind::Dropped && value != std::floor(value))) {
        *err = "bad number '" + std::string(word) + "' for fault " + std::string(name);
        return false;
      }
      if (f.kind == FaultKind::Late) {
        f.lateSeconds = value;
      } else {
        f.dropCount = static_cast<int>(value);
      }
      word = nextWord(&rest);
    }
  }
  if (!word.empty() && !parseCommand(word, &f.command)) {
    *err = "bad command '" + std::string(word) + "' for fault " + std::string(name);
    return false;
  }
  if (!nextWord(&rest).empty()) {
    *err = "too many words in fault '" + std::string(text) + "'";
    return false;
  }
  *fault = f;
  return true;
}

// A named command is the only test when there is one. Otherwise kinds that concern a result wait
// for a measurement, a move error waits for a movement command, and the others hit the next reply
// of either sort.
bool faultHits(const Fault& fault, char command, bool measurement) {
  if (fault.command != 0) {
    return fault.command == command;
  }
  switch (fault.kind) {
  case FaultKind::ErrorReply:
  case FaultKind::Overflow:
  case FaultKind::NoMarker:
    return measurement;
  case FaultKind::MoveError:
    return isMovement(command);
  default:
    return true;
  }
}

std::string applyFault(const Fault& fault, std::string text, std::mt19937_64& rng, bool* vanish) {
  *vanish = false;
  // The length without the closing carriage return: 4 for "GR4M\r".
  const std::size_t body = text.empty() || text.back() != '\r' ? text.size() : text.size() - 1;
  switch (fault.kind) {
  case FaultKind::Garbled: {
    // Three characters of the line become other printable ones.
    for (int n = 0; n < 3 && body > 0; ++n) {
      const std::size_t at = static_cast<std::size_t>(rng() % body);
      const char was = text[at];
      char c = was;
      // Draws again until the character differs from the one there. The range 33 to 126 has
      // neither blanks nor control characters, so garbling cannot add a line end.
      while (c == was) {
        c = static_cast<char>(33 + rng() % 94);
      }
      text[at] = c;
    }
    return text;
  }
  case FaultKind::Truncated:
    // The line is halved but still terminated, so "GR4M\r" becomes "GR\r"; a vanishing device
    // leaves its half without the terminator.
    return text.substr(0, body / 2) + "\r";
  case FaultKind::Dropped: {
    // The bytes go from the middle of the line; the terminator survives unless
    // more than the line is dropped.
    const std::size_t count = static_cast<std::size_t>(fault.dropCount);
    if (count >= text.size()) {
      return {};
    }
    if (count >= body) {
      return text.substr(count);
    }
    // With a body of 10 and a count of 4, from is 3: three characters stay on each side.
    const std::size_t from = (body - count) / 2;
    return text.erase(from, count);
  }
  case FaultKind::NoMarker: {
    const std::size_t star = text.find('*');
    if (star != std::string::npos) {
      // A blank takes the marker's place, so the columns after it do not shift.
      text[star] = ' ';
    }
    return text;
  }
  case FaultKind::MoveError:
    return "#" + text;
  case FaultKind::Vanish:
    *vanish = true;
    return text.substr(0, body / 2);
  default:
    return text;
  }
}

}  // namespace sim
