// IARM6.TMP as orvik reads it at start to go on with an unfinished specimen.
// Whatever the bytes, a file taken gives a name of at most 10 printable
// characters, fields and angles inside their ranges, finite values, and rows only
// where the mode stores them; written again it reads back as the same file. A
// table as orvik writes it always reads back as that table.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "orvik/iarm.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Rows 1..12 that a mode stores: A all, B the odd ones, C 1..6, D 1, 3, 5.
bool rowInUse(int mode, int row) {
  switch (mode) {
  case 1:
    return true;
  case 2:
    return row % 2 == 1;
  case 3:
    return row <= 6;
  default:
    return row <= 6 && row % 2 == 1;
  }
}

void checkContent(const orvik::IarmTempContent& c) {
  FUZZ_CHECK(c.specimenName.size() <= 10);
  for (char ch : c.specimenName) {
    FUZZ_CHECK(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f && ch != ',');
  }
  FUZZ_CHECK(fuzz::inRange(c.directField, 0, 50000));
  FUZZ_CHECK(fuzz::inRange(c.alternatingField, 0, 500));
  FUZZ_CHECK(c.magnetizingMode >= 1 && c.magnetizingMode <= 4);
  for (int r = 1; r <= 12; ++r) {
    const orvik::IarmRow& row = c.rows[static_cast<std::size_t>(r - 1)];
    FUZZ_CHECK(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z));
    FUZZ_CHECK(fuzz::inRange(row.modulus, 0, std::numeric_limits<float>::max()));
    FUZZ_CHECK(fuzz::inRange(row.declination, 0, 360));
    FUZZ_CHECK(fuzz::inRange(row.inclination, -90, 90));
    if (!rowInUse(c.magnetizingMode, r)) {
      FUZZ_CHECK(row.modulus == 0);
    }
  }
}

orvik::IarmTable tableOf(const orvik::IarmTempContent& c) {
  orvik::IarmTable table;
  table.rows = c.rows;
  table.specimenName = c.specimenName;
  table.directField = c.directField;
  table.alternatingField = c.alternatingField;
  return table;
}

struct ByteSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  std::uint32_t next(std::uint32_t modulo) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      v = v << 8 | (pos < size ? data[pos++] : 0);
    }
    return v % modulo;
  }
  // A component in A/m anywhere from 1e-12 to 1e6, either sign, or 0.
  float component() {
    const std::uint32_t m = next(100000);
    const int e = static_cast<int>(next(19)) - 12;
    const float v = static_cast<float>(m) / 10000.0f * std::pow(10.0f, static_cast<float>(e));
    return next(2) == 0 ? v : -v;
  }
};

// A table as orvik keeps it: rows the mode stores, each with its modulus and
// direction worked out from the components.
orvik::IarmTempContent writtenContent(const std::uint8_t* data, std::size_t size) {
  ByteSource src{.data = data, .size = size};
  orvik::IarmTempContent c;
  const std::size_t nameLength = src.next(11);
  for (std::size_t i = 0; i < nameLength; ++i) {
    char ch = static_cast<char>(0x20 + src.next(0x5f));
    c.specimenName += ch == ',' ? '.' : ch;
  }
  c.directField = static_cast<float>(src.next(50001));
  c.alternatingField = static_cast<float>(src.next(501));
  c.magnetizingMode = 1 + static_cast<int>(src.next(4));
  for (int r = 1; r <= 12; ++r) {
    if (!rowInUse(c.magnetizingMode, r) || src.next(4) == 0) {
      continue;
    }
    orvik::IarmRow& row = c.rows[static_cast<std::size_t>(r - 1)];
    row.x = src.component();
    row.y = src.component();
    row.z = src.component();
    row.modulus = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
    if (row.modulus == 0) {
      row.modulus = 1e-12f;
    }
    row.declination = static_cast<float>(src.next(360));
    row.inclination = static_cast<float>(static_cast<int>(src.next(181)) - 90);
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvik::IarmTempContent content;
  std::string why;
  if (orvik::parseIarmTemp(text, &content, &why)) {
    checkContent(content);
    const std::string written = orvik::iarmTempText(tableOf(content), content.magnetizingMode);
    orvik::IarmTempContent again;
    FUZZ_CHECK(orvik::parseIarmTemp(written, &again, &why));
    checkContent(again);
    FUZZ_CHECK(again.specimenName == content.specimenName);
    FUZZ_CHECK(again.magnetizingMode == content.magnetizingMode);
    FUZZ_CHECK(orvik::iarmTempText(tableOf(again), again.magnetizingMode) == written);
  } else {
    FUZZ_CHECK(!why.empty());
  }

  // A table as the program writes it reads back: name, fields, mode and the rows
  // to the four digits of their picture.
  const orvik::IarmTempContent c = writtenContent(data, size);
  const std::string written = orvik::iarmTempText(tableOf(c), c.magnetizingMode);
  orvik::IarmTempContent back;
  FUZZ_CHECK(orvik::parseIarmTemp(written, &back, &why));
  FUZZ_CHECK(back.specimenName == c.specimenName && back.magnetizingMode == c.magnetizingMode);
  FUZZ_CHECK(back.directField == c.directField && back.alternatingField == c.alternatingField);
  for (std::size_t r = 0; r < 12; ++r) {
    const orvik::IarmRow& a = c.rows[r];
    const orvik::IarmRow& b = back.rows[r];
    for (auto [x, y] : {std::pair{a.x, b.x}, {a.y, b.y}, {a.z, b.z}, {a.modulus, b.modulus}}) {
      FUZZ_CHECK(std::fabs(x - y) <= 0.001f * std::fabs(x));
    }
    FUZZ_CHECK(a.declination == b.declination && a.inclination == b.inclination);
  }
  return 0;
}
