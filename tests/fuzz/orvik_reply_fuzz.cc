// The instrument's measurement reply as orvik reads it. A reply that gives
// readings is laid out as the instrument sends it ("GR4M* +0184 +1367 A4| 0.1%":
// from the "*", a blank, a sign and four digits, a blank, a sign and four digits,
// a blank, the range letter and the range digit 0..6), and its readings are the
// counts of its value fields on that range. A reply built that way always reads.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/reply.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reply_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view reply(reinterpret_cast<const char*>(data), size);
  const ilink::ParsedReply parsed = ilink::parseMeasurementReply(reply);
  FUZZ_CHECK(parsed.instrumentError == (reply.size() >= 6 && reply.substr(4, 2) == "#E"));
  const fuzz::ReplyFields fields = fuzz::replyFields(reply);
  if (parsed.formatError) {
    FUZZ_CHECK(parsed.firstReading == 0 && parsed.secondReading == 0);
    FUZZ_CHECK(!fields.valid);
  } else {
    FUZZ_CHECK(fields.valid);
    FUZZ_CHECK(parsed.rangeDigit == static_cast<float>(fields.rangeDigit));
    FUZZ_CHECK(std::isfinite(parsed.firstReading) && std::isfinite(parsed.secondReading));
    FUZZ_CHECK(parsed.firstReading == fuzz::readingOf(fields.firstCounts, fields.rangeDigit));
    FUZZ_CHECK(parsed.secondReading == fuzz::readingOf(fields.secondCounts, fields.rangeDigit));
  }

  // The same bytes as the counts and range of a reply the instrument would send.
  if (size >= 5) {
    const int first = fuzz::countsOf(data[0], data[1]);
    const int second = fuzz::countsOf(data[2], data[3]);
    const int range = data[4] % 7;
    const std::string built = fuzz::instrumentReply(first, second, range, (data[4] & 0x80) != 0);
    const ilink::ParsedReply back = ilink::parseMeasurementReply(built);
    FUZZ_CHECK(!back.formatError && !back.instrumentError);
    FUZZ_CHECK(back.rangeDigit == static_cast<float>(range));
    FUZZ_CHECK(back.firstReading == fuzz::readingOf(first, range));
    FUZZ_CHECK(back.secondReading == fuzz::readingOf(second, range));
  }
  return 0;
}
