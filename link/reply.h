// The pure part of the protocol: the reply time-out of each command and the fields
// of a measurement reply, read from the reply text alone. A measurement reply is
// laid out around its first "*": a blank, two signed four-digit values with a blank
// between, a blank, the range letter and the range digit 0..6; each value is scaled
// by 10^(rangeDigit - 6). "GR4M* +0184 +1367 A4| 0.1%" gives 1.84 and 13.67.
#pragma once

#include <string_view>

namespace ilink {

// Seconds the link waits for the reply to a command. "g" depends on the measuring
// time (timeBase 880, 440 or 1760) and the speed (0 high, 1 low); the movements have
// their own times; everything else gets 3 s.
float replyTimeout(std::string_view command, float timeBase, float rotationSpeed);

// Fields of a measurement reply. formatError is set when the text is not one: no
// "*", no blank after it, too short to hold the range digit, a range digit outside
// 0..6, a value field that is not a sign and four digits, a separator that is not a
// blank, or no letter where the range letter goes; the readings are then 0. The
// parse looks at the text alone, so every program that reads the instrument's
// measurement lines can call it.
struct ParsedReply {
  bool formatError = true;
  bool instrumentError = false;  // "#E" in characters 5..6
  float rangeDigit = 0;
  float firstReading = 0;
  float secondReading = 0;
  // The two value fields as the instrument sent them, before the range scaling.
  float firstValue = 0;
  float secondValue = 0;
};
ParsedReply parseMeasurementReply(std::string_view reply);

}  // namespace ilink
