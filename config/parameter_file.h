// The parameter file PARVX3.CFG: thirteen CR LF lines in the current directory,
// each made of its numbers in a picture format, blanks to column 30 and a comment
// (a help text without its first five characters). One table of the thirteen
// lines drives both the reading, with its repairs, and the writing. A file that
// cannot be read whole is refused as damaged and never replaced by partly read
// values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/parameter_set.h"

namespace config {

inline constexpr const char* kParameterFileName = "PARVX3.CFG";
// Thirteen lines of about 76 characters; a larger file is no parameter file.
inline constexpr std::size_t kParameterFileMaxBytes = 16 * 1024;
inline constexpr int kParameterLineCount = 13;
// The comment of every line starts in this column.
inline constexpr int kCommentColumn = 30;

// Reads the items of a parameter file in order: numbers separated by blanks (a
// comma after a number is a separator too), then the rest of the line up to a
// comma or the line end as one text item. Line ends are CR LF, or LF alone in a
// file saved by a Linux editor; the end of the text ends the last item. A number
// may cross line ends, a text item never does.
struct ItemReader {
  std::string_view text;
  std::size_t pos = 0;
};
// Takes the next number. False, with err, when the text ends before the number,
// when it does not read as a number, when it is too large for a 32-bit float or
// too small to be held other than as 0, or when a line end is a lone CR. A leading
// '%' (a value that overflowed its picture format) is passed over.
[[nodiscard]] bool readNumberItem(ItemReader& reader, float* value, std::string* err);
// Passes over the text item that ends the numbers of a line. The end of the text
// also ends the item; a lone CR is an error.
[[nodiscard]] bool skipTextItem(ItemReader& reader, std::string* err);

// Reads the thirteen lines of text into p with the repairs of the reading: a port
// other than 1 or 2 becomes 1, a holder type other than 0 or 1 becomes 2 (Manual),
// holder type 1 sets *manipulatorReady, a specimen type or a speed other than 0
// and 1 becomes 0, a gain not above 0 becomes 1 (that speed is not calibrated),
// the orientation is checked after line 2, and gain and phase take the pair of the
// speed (0 high, 1 low). What follows the thirteenth line is passed over. Refused,
// with err naming the line, is only what cannot be read: a file that ends early, a
// number that does not read or that a 32-bit float cannot hold, a lone CR. On
// failure p and the flags are left as they were.
[[nodiscard]] bool parseParameterText(std::string_view text, ParameterSet* p,
                                      bool* manipulatorReady, bool* orientationIllegal,
                                      std::string* err);
// The thirteen lines of the file for p, each ending in CR LF; line 2 is written
// from the accepted orientation.
std::string parameterFileText(const ParameterSet& p);

// Validates orientationRead: P1 and P3 in 3..12 and, taken to the nearest whole
// number, a multiple of 3; P2 and P4 exactly 0 or 90. When valid, copies it to
// orientation and clears *orientationIllegal; otherwise sets it and leaves
// orientation unchanged.
void checkOrientation(ParameterSet& p, bool* orientationIllegal);
// gain and phase take the pair of rotationSpeed: 0 high, 1 low; any other speed
// leaves them as they are.
void selectSpeedPair(ParameterSet& p);

// The volume of the standard divides the calibration's readings: it is usable when
// its field ("###.##") writes it above 0. The main loop asks for the standard
// when it is not, as for a magnetization outside its range.
bool standardVolumeUsable(const ParameterSet& p);

// Reads PARVX3.CFG of the current directory into p. False when it is missing or
// damaged, with p and the flags as they were: *damage is then empty for a file
// that cannot be read at all (missing, unreadable, far too large), and otherwise
// names the first line that does not read ("line 7: a number does not read").
bool readParameterFile(ParameterSet& p, bool* manipulatorReady, bool* orientationIllegal,
                       std::string* damage);
// Replaces PARVX3.CFG of the current directory with the thirteen lines of p, so
// that a crash leaves the old or the new file. False, with the reason in *err,
// when it cannot.
bool writeParameterFile(const ParameterSet& p, std::string* err);

}  // namespace config
