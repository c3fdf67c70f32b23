// The .DAT file and the design file as iarmeval reads them. Whatever the bytes:
// a line that reads has a name without control characters, 9 or 18 values, and
// every field it took as a number is written as a number and has that number's
// value, finite; a line that evaluates has finite principal values above 0, unit
// axes and confidence angles within 0 to 90 degrees. The same bytes as a design
// file: a file that reads gives unit field directions that fix the tensor.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "iarmeval/dat_line.h"
#include "iarmeval/design.h"
#include "iarmeval/tensor.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/number_syntax.h"

namespace {

std::string_view trimmedField(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t from = 0;
  for (std::size_t comma; (comma = line.find(',', from)) != std::string_view::npos;
       from = comma + 1) {
    fields.push_back(line.substr(from, comma - from));
  }
  fields.push_back(line.substr(from));
  return fields;
}

// A field taken as a number: written as one (no "D" exponent, which the .DAT
// file never has), and read as its own value.
void checkNumber(std::string_view field, double value) {
  const std::string_view token = trimmedField(field);
  FUZZ_CHECK(fuzz::isWrittenNumber(token));
  FUZZ_CHECK(token.find_first_of("Dd") == std::string_view::npos);
  FUZZ_CHECK(std::isfinite(value));
  FUZZ_CHECK(value == fuzz::doubleOfNumber(token));
}

void checkEvaluation(const iarmeval::Evaluation& e) {
  double previous = std::numeric_limits<double>::infinity();
  for (const iarmeval::Axis& a : e.axes) {
    FUZZ_CHECK(std::isfinite(a.tau) && a.tau > 0 && a.tau <= previous);
    previous = a.tau;
    const double length = std::sqrt(a.vector[0] * a.vector[0] + a.vector[1] * a.vector[1] +
                                    a.vector[2] * a.vector[2]);
    FUZZ_CHECK(std::fabs(length - 1) < 1e-9 && a.vector[2] >= 0);
    FUZZ_CHECK(a.declination >= 0 && a.declination < 360);
    FUZZ_CHECK(a.inclination >= 0 && a.inclination <= 90);
  }
  for (double v : e.s) {
    FUZZ_CHECK(std::isfinite(v));
  }
  FUZZ_CHECK(std::isfinite(e.meanRemanence) && e.meanRemanence > 0);
  FUZZ_CHECK(std::isfinite(e.sigma) && e.sigma >= 0);
  FUZZ_CHECK(std::isfinite(e.p) && e.p >= 1 && std::isfinite(e.pJelinek) && e.pJelinek >= 1);
  FUZZ_CHECK(std::isfinite(e.lineation) && std::isfinite(e.foliation));
  FUZZ_CHECK(std::isnan(e.shape) || (e.shape >= -1 - 1e-9 && e.shape <= 1 + 1e-9));
  for (double angle : {e.e12, e.e23, e.e13}) {
    FUZZ_CHECK(angle >= 0 && angle <= 90);
  }
  if (!e.exactFit) {
    FUZZ_CHECK(std::isfinite(e.fTest) && std::isfinite(e.f12) && std::isfinite(e.f23));
  }
}

void checkDatFile(std::string_view text) {
  static const iarmeval::DesignFit three = [] {
    iarmeval::DesignFit fit;
    std::string err;
    FUZZ_CHECK(iarmeval::prepareFit(iarmeval::builtInDesign(3), &fit, &err));
    return fit;
  }();
  static const iarmeval::DesignFit six = [] {
    iarmeval::DesignFit fit;
    std::string err;
    FUZZ_CHECK(iarmeval::prepareFit(iarmeval::builtInDesign(6), &fit, &err));
    return fit;
  }();
  std::istringstream in{std::string(text)};
  iarmeval::LineSource source;
  source.in = &in;
  source.buffer.resize(97);  // small: lines cross the buffer's end
  iarmeval::SourceLine line;
  iarmeval::DatLine dat;
  std::string err;
  std::string warning;
  long lines = 0;
  while (iarmeval::nextLine(&source, &line)) {
    FUZZ_CHECK(line.number == ++lines);
    FUZZ_CHECK(line.text.size() <= iarmeval::maxLineLength);
    FUZZ_CHECK(line.text.find('\n') == std::string::npos);
    if (line.tooLong || !iarmeval::readDatLine(line.text, &dat, &err, &warning)) {
      continue;
    }
    FUZZ_CHECK(dat.directions == 3 || dat.directions == 6);
    FUZZ_CHECK(!dat.name.empty());
    for (char c : dat.name) {
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && c != ',');
    }
    const std::vector<std::string_view> fields = fieldsOf(line.text);
    FUZZ_CHECK(fields.size() == static_cast<std::size_t>(3 + 3 * dat.directions));
    checkNumber(fields[1], dat.directField);
    checkNumber(fields[2], dat.alternatingField);
    FUZZ_CHECK(dat.directField > 0 && dat.alternatingField >= 0);
    for (std::size_t k = 0; k < static_cast<std::size_t>(3 * dat.directions); ++k) {
      checkNumber(fields[3 + k], dat.values[k]);
    }
    iarmeval::Evaluation e;
    if (iarmeval::evaluateLine(dat.directions == 3 ? three : six, dat, &e, &err)) {
      checkEvaluation(e);
    } else {
      FUZZ_CHECK(!err.empty());
    }
  }
  FUZZ_CHECK(lines == 0 || !text.empty());
}

void checkDesignFile(std::string_view text) {
  iarmeval::DesignSet set;
  std::string err;
  if (!iarmeval::readDesignText(text, "fuzz.design", &set, &err)) {
    FUZZ_CHECK(err.rfind("fuzz.design", 0) == 0);
    return;
  }
  for (const iarmeval::Design* design : {&set.three, &set.six}) {
    FUZZ_CHECK(design->directions == 3 || design->directions == 6);
    for (int k = 0; k < design->directions; ++k) {
      const iarmeval::Vec3& h = design->field[static_cast<std::size_t>(k)];
      FUZZ_CHECK(std::isfinite(h[0]) && std::isfinite(h[1]) && std::isfinite(h[2]));
      FUZZ_CHECK(std::fabs(h[0] * h[0] + h[1] * h[1] + h[2] * h[2] - 1) < 1e-9);
    }
    iarmeval::DesignFit fit;
    FUZZ_CHECK(iarmeval::prepareFit(*design, &fit, &err));
    FUZZ_CHECK(std::isfinite(fit.critical5) && std::isfinite(fit.critical2));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkDatFile(text);
  checkDesignFile(text);
  return 0;
}
