// One line of the .DAT file: a finished specimen as the measuring program
// appends it, "NAME, DF, AF, v1,v2,...,vN" with N = 9 (three magnetizing
// directions) or 18 (six), every value the x, y, z remanence in A/m of one
// direction in specimen coordinates. The measuring PC writes the name in its
// code page (437); the reader gives it in UTF-8 for every output and keeps the
// bytes for messages, which show those above 0x7F as \xNN. The reader is a pure function of the
// text of one line; LineSource cuts a stream into lines of bounded length and says how each one
// ended.
#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace iarmeval {

// Longest line a .DAT file can hold with room to spare (a six-direction line is
// about 230 characters); longer ones are refused without being kept in memory.
inline constexpr std::size_t maxLineLength = 4096;
inline constexpr int maxDirections = 6;

struct DatLine {
  std::string name;                                // UTF-8
  std::string dosName;                             // the bytes of the file
  double directField = 0;                          // T
  double alternatingField = 0;                     // T; above 0 for an anhysteretic remanence
  int directions = 0;                              // 3 or 6
  std::array<double, 3 * maxDirections> values{};  // x, y, z of each direction, A/m
};

// Beyond this a value is garbage rather than a remanence or a field, and its
// square would no longer be a finite number.
inline constexpr double largestValue = 1e30;

enum class NumberRead { Number, NotANumber, OutOfRange };

// Reads one number of a field: optional blanks, an optional sign, digits with
// an optional point and exponent, optional blanks, nothing else. "nan", "inf"
// and hexadecimal are not numbers; a number written right whose size is above
// largestValue or beyond what a double holds (1e-999 too) is out of range.
// value is set only for a Number.
NumberRead readNumberField(std::string_view field, double* value);

// readNumberField gave a Number.
[[nodiscard]] bool readNumber(std::string_view field, double* value);

// Text of bytes for a message: control characters and bytes above 0x7E as
// \xNN, everything else as it is.
std::string escapedBytes(std::string_view bytes);

// Text in code page 437 as UTF-8.
std::string utf8FromCp437(std::string_view bytes);

// Reads the text of one line (its line end removed). On failure fills err with
// one sentence on what is wrong and leaves line in an unspecified state. A
// usable line with a doubtful detail (a blank inside the name) gets a sentence
// in *warning.
[[nodiscard]] bool readDatLine(std::string_view text, DatLine* line, std::string* err,
                               std::string* warning);

enum class LineEnd { CrLf, LfOnly, None };

struct SourceLine {
  std::string text;  // without the line end
  long number = 0;   // 1 for the first line
  LineEnd end = LineEnd::CrLf;
  bool tooLong = false;  // text holds only the first maxLineLength characters
};

// Cuts a stream into lines. Keeps one buffer of its own, so memory does not
// grow with the file.
struct LineSource {
  std::istream* in = nullptr;
  std::vector<char> buffer = std::vector<char>(64 * 1024);
  std::size_t start = 0;
  std::size_t filled = 0;
  long lineNumber = 0;
  bool readFailed = false;  // the stream reported an error other than its end
};

// The next line of the source into *line; false at the end of the stream.
[[nodiscard]] bool nextLine(LineSource* source, SourceLine* line);

}  // namespace iarmeval
