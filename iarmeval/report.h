// The texts iarmeval gives of its results: the block of one specimen for an
// 80-column terminal, the one-line summary of a file, a CSV row with every
// figure, and a row of a MagIC (data model 3.0) specimens table. Numbers that
// do not exist for the data are "-" in the text and empty cells in the
// tables, never "nan" or "inf".
#pragma once

#include <string>

#include "iarmeval/dat_line.h"
#include "iarmeval/design.h"
#include "iarmeval/tensor.h"

namespace iarmeval {

inline constexpr const char* programVersion = "1.0";

// One evaluated specimen and where it came from.
struct SpecimenResult {
  std::string file;
  long line = 0;
  DatLine data;
  const Design* design = nullptr;
  Evaluation figures;
};

// "AARM" when the alternating field is above 0, else "AIRM".
const char* remanenceType(const DatLine& line);

// Appends the block of one specimen, every line at most 80 characters.
void appendSpecimenBlock(const SpecimenResult& result, std::string* out);

struct FileCounts {
  long lines = 0;
  long evaluated = 0;
  long aarm = 0;
  long airm = 0;
  long failed = 0;
  long blank = 0;
  long lfOnly = 0;
  long anisotropic = 0;
};

// One line: the file and its counts.
std::string fileSummary(const std::string& file, const FileCounts& counts);

std::string csvHeader();
void appendCsvRow(const SpecimenResult& result, std::string* out);

// The first two lines of specimens.txt: the table line and the column names.
std::string magicHeader();
// A row of specimens.txt in specimen coordinates (aniso_tilt_correction -1),
// the specimen its own sample.
void appendMagicRow(const SpecimenResult& result, std::string* out);
// A row of the figures e of the specimen in the coordinates that tiltCorrection
// names (-1 specimen, 0 geographic, 100 tilt-corrected), in sample.
void appendMagicRow(const SpecimenResult& result, const Evaluation& e, const std::string& sample,
                    int tiltCorrection, std::string* out);
// Text as one cell of a MagIC table: control characters as blanks.
std::string magicCell(const std::string& text);

// Fixed-point text of a value with the given decimals, "-" when it is not
// finite.
std::string fixedText(double value, int decimals);

}  // namespace iarmeval
