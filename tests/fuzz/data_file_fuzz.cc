// The standard data file (.VX3) as orvik reads it when it opens a data-file set:
// the record count and the problems that refuse the file. Whatever the bytes, the
// count is inside 0..1000, a file taken as it is holds only whole records that
// read as records, every record after the counted ones empty, and a record the
// report names is the one the next write goes to. A record made from a step reads
// back as that step, and a file of such records is counted as it was written.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "orvik/file_layouts.h"
#include "orvik/step_files.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/record_layout.h"

namespace {

using orvik::DataFileProblem;
using orvik::kRecordSize;

bool emptyRecord(std::string_view record) {
  return record.substr(0, orvik::kRecordNameSize).find_first_not_of('\0') == std::string_view::npos;
}

void checkFile(std::string_view bytes) {
  const orvik::DataFileCheck check = orvik::checkDataFile(bytes);
  const std::size_t whole = bytes.size() / kRecordSize;
  FUZZ_CHECK(check.recordCount >= 0 && check.recordCount <= orvik::kRecordLimit);
  FUZZ_CHECK(static_cast<std::size_t>(check.recordCount) <= whole);
  switch (check.problem) {
  case DataFileProblem::kNone:
  case DataFileProblem::kPartialRecord:
    for (std::size_t k = 0; k < whole; ++k) {
      std::string_view record = bytes.substr(k * kRecordSize, kRecordSize);
      if (k < static_cast<std::size_t>(check.recordCount)) {
        FUZZ_CHECK(fuzz::readRecord(record, false).valid);
      } else {
        FUZZ_CHECK(emptyRecord(record));
      }
    }
    if (check.problem == DataFileProblem::kNone) {
      FUZZ_CHECK(bytes.substr(whole * kRecordSize).find_first_not_of('\0') ==
                 std::string_view::npos);
    } else {
      // The record the message names is the one the next save writes over.
      FUZZ_CHECK(check.problemRecord == check.recordCount + 1);
    }
    FUZZ_CHECK(check.recordCount < orvik::kRecordLimit);
    break;
  case DataFileProblem::kTooManyRecords:
    FUZZ_CHECK(check.recordCount == orvik::kRecordLimit);
    break;
  case DataFileProblem::kBadRecord:
  case DataFileProblem::kRecordAfterEmpty: {
    // A whole record, or the cut one at the end.
    const std::size_t records = whole + (bytes.size() % kRecordSize != 0 ? 1 : 0);
    FUZZ_CHECK(check.problemRecord >= 1 &&
               static_cast<std::size_t>(check.problemRecord) <= records);
    break;
  }
  }
}

// A step from the bytes, with values of the ranges orvik stores.
struct ByteSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  std::uint32_t next(std::uint32_t modulo) {
    std::uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
      v = v << 8 | (pos < size ? data[pos++] : 0);
    }
    return modulo == 0 ? v : v % modulo;
  }
};

orvik::SavedStep stepOf(ByteSource& src) {
  orvik::SavedStep step;
  const std::size_t nameLength = 1 + src.next(10);
  for (std::size_t i = 0; i < nameLength; ++i) {
    step.specimenName += static_cast<char>(0x21 + src.next(0x5e));
  }
  step.magnetizingMode = 1 + static_cast<int>(src.next(4));
  step.direction = 1 + static_cast<int>(src.next(12));
  // The exponent keeps the readings below 20 in their unit, and the means with them.
  for (float* mean : {&step.meanX, &step.meanY, &step.meanZ}) {
    *mean = static_cast<float>(static_cast<int>(src.next(1999799)) - 999899) / 10000.0f;
  }
  step.exponent = static_cast<float>(static_cast<int>(src.next(25)) - 12);
  const float tilts[] = {3, 6, 9, 12};
  const float turns[] = {0, 90};
  step.orientation = {tilts[src.next(4)], turns[src.next(2)], tilts[src.next(4)],
                      turns[src.next(2)]};
  step.precision = static_cast<float>(src.next(2000000)) / 100.0f;
  return step;
}

void checkRoundTrip(const std::uint8_t* data, std::size_t size) {
  ByteSource src{.data = data, .size = size};
  const int count = 1 + static_cast<int>(src.next(5));
  std::string file;
  for (int k = 0; k < count; ++k) {
    const orvik::SavedStep step = stepOf(src);
    const std::string record = orvik::formatStepRecord(step);
    FUZZ_CHECK(record.size() == kRecordSize);
    const fuzz::RecordFields back = fuzz::readRecord(record, true);
    FUZZ_CHECK(back.valid);
    FUZZ_CHECK(back.name == step.specimenName);
    FUZZ_CHECK(back.mode == step.magnetizingMode && back.direction == step.direction);
    const float means[] = {step.meanX, step.meanY, step.meanZ};
    for (int i = 0; i < 3; ++i) {
      FUZZ_CHECK(std::fabs(back.means[i] - static_cast<double>(means[i])) < 0.0051);
    }
    FUZZ_CHECK(back.exponent == static_cast<int>(step.exponent));
    for (std::size_t i = 0; i < 4; ++i) {
      FUZZ_CHECK(back.orientation[i] == static_cast<int>(step.orientation[i]));
    }
    const double precision = std::min(static_cast<double>(step.precision), 9999.0);
    FUZZ_CHECK(std::fabs(back.precision - precision) <= 0.5001);
    file += record;
  }
  orvik::DataFileCheck check = orvik::checkDataFile(file);
  FUZZ_CHECK(check.problem == DataFileProblem::kNone && check.recordCount == count);
  // Empty records after them, as a file grown by a tool, count nothing.
  check = orvik::checkDataFile(file + std::string(2 * kRecordSize + 5, '\0'));
  FUZZ_CHECK(check.problem == DataFileProblem::kNone && check.recordCount == count);
  // Cut inside the last record: the whole ones count and the cut one is reported.
  const std::size_t cut = file.size() - 1 - src.next(kRecordSize - 1);
  check = orvik::checkDataFile(std::string_view(file).substr(0, cut));
  FUZZ_CHECK(check.problem == DataFileProblem::kPartialRecord);
  FUZZ_CHECK(check.recordCount == count - 1 && check.problemRecord == count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkFile(std::string_view(reinterpret_cast<const char*>(data), size));
  checkRoundTrip(data, size);
  return 0;
}
