// The texts iarmeval gives of its results: the block of one specimen for an
// 80-column terminal, the one-line summary of a file, a CSV row with every
// figure, and a row of a MagIC (data model 3.0) specimens table. Numbers that
// do not exist for the data are "-" in the text and empty cells in the
// tables, never "nan" or "inf".
#pragma once

#include <string>

#include "iarmeval/dat_line.h"
#include "iarmeval/design.h"
#include "iarmeval/mean_tensor.h"
#include "iarmeval/tensor.h"

namespace iarmeval {

// The suite's release (project(VERSION)), without the git revision, so that the
// tables and reports of one release are the same whatever commit built them.
inline constexpr const char* programVersion = VX3_SUITE_VERSION;

// One evaluated specimen and where it came from.
struct SpecimenResult {
  std::string file;
  long line = 0;
  DatLine data;
  const Design* design = nullptr;
  Evaluation figures;
};

// text as one CSV cell: quoted, with its quotes doubled, when it holds a comma,
// a quote or a line end; else as it stands.
std::string csvQuoted(const std::string& text);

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
// A row of specimens.txt: the figures e of a specimen in the coordinates that
// tiltCorrection names (-1 specimen, 0 geographic, 100 tilt-corrected).
void appendMagicRow(const std::string& specimen, const std::string& sample, bool aarm,
                    int tiltCorrection, const Evaluation& e, int directions,
                    const std::string& description, std::string* out);
// The description cell of a specimen: the fields and the design.
std::string magicDescription(bool aarm, double alternatingField, double directField, int directions,
                             const std::string& designLabel);
// An aniso_v cell: tau:dec:inc of the axis, then its confidence ellipse as
// eta/zeta:eta_dec:eta_inc:eta:zeta_dec:zeta_inc:zeta.
void appendMagicAxisCell(const Axis& axis, const ConfidenceEllipse& ellipse, std::string* out);
// Text as one cell of a MagIC table: control characters as blanks.
std::string magicCell(const std::string& text);
// A number as a table cell: eight significant digits, empty when it does not
// exist.
std::string tableNumber(double value);

// Fixed-point text of a value with the given decimals, "-" when it is not
// finite.
std::string fixedText(double value, int decimals);

}  // namespace iarmeval
