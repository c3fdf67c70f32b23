// One-key wait and line entry. The line is edited in place on its row: printable
// characters are inserted at the cursor, Backspace and Delete remove, Left, Right,
// Home and End move; control characters are not inserted. The line never wraps: it
// stays on its row and scrolls sideways when it is longer than the room there.

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

#include "console/console.h"
#include "platform/keys.h"

namespace console {

namespace {

constexpr int kDeleteAsBackspace = 127;

// Waits for a key that no enabled slot took; handlers run meanwhile.
int nextKey(Console& con) {
  for (;;) {
    int key = 0;
    if (takeKey(con, &key)) {
      return key;
    }
    waitPass(con, -1.0f);
  }
}

bool insertable(int key) {
  return key >= 32 && key <= 255 && key != kDeleteAsBackspace;
}

// The longest line an entry takes; a longer one is not typed on.
constexpr std::size_t kMaxLineLength = 255;

// Reads the typed line at the cursor; the cursor ends behind the text. A line longer
// than the room left on the row scrolls sideways inside that room, so a long path
// typed after a long prompt is taken whole.
std::string editLine(Console& con) {
  // A prompt that ends in the last column leaves no room to type: the line goes on
  // the next row.
  if (con.column >= kCols) {
    printLine(con);
  }
  const int row = con.row;
  const int start = con.column;
  const std::size_t room = start < kCols ? static_cast<std::size_t>(kCols - start) : 0;
  std::string text;
  std::size_t pos = 0;
  std::size_t offset = 0;  // first character of text shown at column start
  std::size_t shown = 0;
  const auto draw = [&] {
    if (pos < offset) {
      offset = pos;
    } else if (pos - offset > room) {
      offset = pos - room;
    }
    const std::string visible = text.substr(offset, room);
    placeCursor(con, row, start);
    printText(con, visible);
    if (shown > visible.size()) {
      printText(con, blanks(static_cast<int>(shown - visible.size())));
    }
    shown = visible.size();
    placeCursor(con, row, start + static_cast<int>(pos - offset));
  };
  for (;;) {
    draw();
    const int key = nextKey(con);
    if (con.entryEndKey != 0 && key == con.entryEndKey) {
      con.entryEnded = true;
      return text;
    }
    if (key == platform::kKeyEnter) {
      pos = text.size();
      draw();
      return text;
    }
    if (key == platform::kKeyBackspace || key == kDeleteAsBackspace) {
      if (pos > 0) {
        text.erase(--pos, 1);
      }
    } else if (key == platform::kKeyDelete) {
      if (pos < text.size()) {
        text.erase(pos, 1);
      }
    } else if (key == platform::kKeyLeft) {
      pos = pos > 0 ? pos - 1 : 0;
    } else if (key == platform::kKeyRight) {
      pos = pos < text.size() ? pos + 1 : pos;
    } else if (key == platform::kKeyHome) {
      pos = 0;
    } else if (key == platform::kKeyEnd) {
      pos = text.size();
    } else if (insertable(key) && room > 0 && text.size() < kMaxLineLength) {
      text.insert(pos++, 1, static_cast<char>(key));
    }
  }
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A number as the operator may type it: sign, digits with an optional point,
// optional exponent E or D. An empty item is 0; a value beyond the range of a
// 32-bit float is refused.
bool parseNumber(std::string_view item, float* value) {
  if (item.empty()) {
    *value = 0;
    return true;
  }
  std::string normal;
  std::size_t i = 0;
  if (item[i] == '+' || item[i] == '-') {
    if (item[i] == '-') {
      normal += '-';
    }
    ++i;
  }
  int digits = 0;
  for (; i < item.size() && isDigit(item[i]); ++i, ++digits) {
    normal += item[i];
  }
  if (i < item.size() && item[i] == '.') {
    normal += '.';
    for (++i; i < item.size() && isDigit(item[i]); ++i, ++digits) {
      normal += item[i];
    }
  }
  if (digits == 0) {
    return false;
  }
  if (i < item.size() && (item[i] == 'E' || item[i] == 'e' || item[i] == 'D' || item[i] == 'd')) {
    normal += 'e';
    ++i;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) {
      normal += item[i++];
    }
    int expDigits = 0;
    for (; i < item.size() && isDigit(item[i]); ++i, ++expDigits) {
      normal += item[i];
    }
    if (expDigits == 0) {
      return false;
    }
  }
  if (i != item.size()) {
    return false;
  }
  double parsed = 0;
  const auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
  if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(parsed) ||
      std::fabs(parsed) > static_cast<double>(FLT_MAX)) {
    return false;
  }
  *value = static_cast<float>(parsed);
  return true;
}

// One item of the line: blanks around it dropped; a comma means a second item,
// which refuses the line.
bool singleItem(std::string_view line, std::string_view* item) {
  if (line.find(',') != std::string_view::npos) {
    return false;
  }
  *item = trimBlanks(line);
  return true;
}

// The entry was ended by its end key: the line as for Enter, nothing taken.
void endedEntry(Console& con, bool stayOnLine) {
  if (!stayOnLine) {
    printLine(con);
  }
}

void redoFromStart(Console& con) {
  printLine(con);
  printLine(con, "Redo from start");
}

}  // namespace

std::string waitKey(Console& con) {
  const int key = nextKey(con);
  if (key >= 0 && key <= 255) {
    return std::string(1, static_cast<char>(key));
  }
  return {};
}

std::string readLine(Console& con, std::string_view prompt, bool stayOnLine) {
  con.entryEnded = false;
  for (;;) {
    printText(con, prompt);
    printText(con, "? ");
    const std::string line = editLine(con);
    if (con.entryEnded) {
      endedEntry(con, stayOnLine);
      return {};
    }
    std::string_view item;
    if (singleItem(line, &item)) {
      if (!stayOnLine) {
        printLine(con);
      }
      return std::string(item);
    }
    redoFromStart(con);
  }
}

float readNumber(Console& con, std::string_view prompt, bool stayOnLine) {
  con.entryEnded = false;
  for (;;) {
    printText(con, prompt);
    printText(con, "? ");
    const std::string line = editLine(con);
    if (con.entryEnded) {
      endedEntry(con, stayOnLine);
      return 0;
    }
    std::string_view item;
    float value = 0;
    if (singleItem(line, &item) && parseNumber(item, &value)) {
      if (!stayOnLine) {
        printLine(con);
      }
      return value;
    }
    redoFromStart(con);
  }
}

std::string readWholeLine(Console& con, bool stayOnLine) {
  con.entryEnded = false;
  std::string line = editLine(con);
  if (con.entryEnded) {
    endedEntry(con, stayOnLine);
    return {};
  }
  if (!stayOnLine) {
    printLine(con);
  }
  return line;
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return text;
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace console
