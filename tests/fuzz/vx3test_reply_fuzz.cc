// The instrument's measurement reply as vx3test reads it for a position line, a
// calibration or a series value. Whatever the bytes, a reply taken as a result is
// laid out as the instrument sends it and gives the readings of its value fields
// on its range; a reply refused leaves the last result as it was. A reply built
// as the instrument sends it is always taken.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/reply_layout.h"
#include "vx3test/vx3test.h"

namespace {

bool near(float a, float b) {
  return std::fabs(a - b) <= 1e-6f * std::fabs(b);
}

void checkReply(vx3test::Vx3Test& t, std::string_view reply) {
  const vx3test::ParsedResult before{.x = 17, .y = -17, .rangeDigit = 9};
  t.last = before;
  const fuzz::ReplyFields fields = fuzz::replyFields(reply);
  if (vx3test::parseResult(t, reply)) {
    FUZZ_CHECK(fields.valid);
    FUZZ_CHECK(t.last.rangeDigit == static_cast<float>(fields.rangeDigit));
    FUZZ_CHECK(std::isfinite(t.last.x) && std::isfinite(t.last.y));
    FUZZ_CHECK(near(t.last.x, fuzz::readingOf(fields.firstCounts, fields.rangeDigit)));
    FUZZ_CHECK(near(t.last.y, fuzz::readingOf(fields.secondCounts, fields.rangeDigit)));
  } else {
    FUZZ_CHECK(!fields.valid);
    FUZZ_CHECK(t.last.x == before.x && t.last.y == before.y &&
               t.last.rangeDigit == before.rangeDigit);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* t = new vx3test::Vx3Test;
  checkReply(*t, std::string_view(reinterpret_cast<const char*>(data), size));
  if (size >= 5) {
    const int first = fuzz::countsOf(data[0], data[1]);
    const int second = fuzz::countsOf(data[2], data[3]);
    const int range = data[4] % 7;
    const std::string built = fuzz::instrumentReply(first, second, range, (data[4] & 0x80) != 0);
    FUZZ_CHECK(vx3test::parseResult(*t, built));
    checkReply(*t, built);
  }
  return 0;
}
