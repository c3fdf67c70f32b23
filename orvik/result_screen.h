// The measurement screen of one magnetizing step: two status rows at the top left, a
// header with the specimen and its fields from the base row B, a table of the
// readings of every measured holder position under M(x), M(y), M(z) from the table
// row T = B + 5, and, once the set is complete, the mean vector, modulus, precision,
// declination and inclination below the table. Every number goes through the
// picture formats, so a value too wide for its field shows the "%" and shifts the
// rest of its line, and nothing else moves.
#pragma once

#include <string>
#include <string_view>

#include "config/parameter_set.h"
#include "console/console.h"
#include "link/link.h"
#include "orvik/results.h"
#include "orvik/run_state.h"

namespace orvik {

inline constexpr int kHeaderWidth = 43;
inline constexpr std::string_view kRuleLine = "-------------------------------------------";
inline constexpr int kDateColumn = 34;
inline constexpr int kModulusUnitColumn = 22;

// What the screen shows of the step, and where its rows are.
struct MeasurementScreen {
  // Filled by the specimen entry before the header is drawn.
  std::string specimenName;
  float alternatingField = 0;  // mT
  float directField = 0;       // uT
  std::string directionText;   // " 1" .. "12"
  // Computed by showMeasurementHeader: base row B and table row T = B + 5.
  int baseRow = 6;
  int tableRow = 11;
};

// The base row of the header: 6 for the automatic holder, 4 for the manual holder,
// 3 when the manual holder shows six positions.
int headerBaseRow(config::HolderType holderType, int layoutPositions);

// Rows 1 and 2 from column 1: holder, speed, repeat mode, volume, specimen shape and
// measuring time. In repeat mode it also blanks rows 2..22 from column 52, where
// the repetitions are listed. Leaves colour 7 and the cursor at row 2, column 33.
void showStatusHeader(console::Console& con, const config::ParameterSet& params,
                      const RunState& run, const ilink::InstrumentLink& link);

// The status rows, then the header lines from row B; sets baseRow and tableRow.
void showMeasurementHeader(console::Console& con, MeasurementScreen& screen,
                           const config::ParameterSet& params, const RunState& run,
                           const ilink::InstrumentLink& link);

// The exponent line on row T, the running status (statusText, right-aligned to
// column 79 in colour 10) and one row per measured position. A fifth manual position
// switches the layout to six rows once: the screen is cleared and the header drawn
// again from row 3.
void showPositionTable(console::Console& con, MeasurementScreen& screen, const ReadingSet& readings,
                       const config::ParameterSet& params, RunState& run,
                       const ilink::InstrumentLink& link, std::string_view statusText);

// The row below the table where the result block starts.
int resultBlockRow(const MeasurementScreen& screen, const ReadingSet& readings);

// The mean, modulus and precision lines, then the direction of the mean vector
// (computed here into result) and its line.
void showResultLines(console::Console& con, const MeasurementScreen& screen,
                     const ReadingSet& readings, MagnetizationResult& result);

}  // namespace orvik
