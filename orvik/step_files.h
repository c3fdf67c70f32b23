// The saved step in the standard data file (.VX3) and the text file (.TXT). A step
// is one 82-byte record, written in place as record recordCount + 1 and synced, and
// one block of lines for people, appended and synced. Both are built from a
// SavedStep, which the save handler fills from the readings and the results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "orvik/data_file_set.h"
#include "orvik/results.h"

namespace orvik {

// Everything of one magnetizing step that the data files keep.
struct SavedStep {
  std::string specimenName;
  float alternatingField = 0;     // mT
  float directField = 0;          // uT
  int magnetizingMode = 1;        // 1..4 for A..D
  int direction = 1;              // 1..12
  std::string date;               // "MM-DD-YYYY"
  std::string speedLetter;        // " H" or " L"
  std::string timeCode;           // "   ", "-ST", "-LT" or "-??"
  int holderType = 0;             // 0 Auto, 1 SemiAuto, 2 Manual
  int specimenType = 0;           // 0 cylinder, 1 cube
  int layoutPositions = 3;        // position rows of the manual holder: 4 or 6
  std::array<float, 12> slots{};  // reading slots 1..12 at index 0..11
  float exponent = 0;             // readings and means are in units of 10^exponent A/m
  float meanX = 0;
  float meanY = 0;
  float meanZ = 0;
  float modulus = 0;
  float precision = 0;  // per cent
  float declination = 0;
  float inclination = 0;
  std::array<float, 4> orientation{};  // P1..P4 of the parameter file
};

// The mode letter and the direction text: "A 1", "A12", "D 3".
std::string stepLabel(int magnetizingMode, int direction);
// The 82 bytes of the record, CR LF included. A precision too large for its field is
// written as 9999. Empty when a value would not fit its field (never with the
// readings the system stores).
std::string formatStepRecord(const SavedStep& step);
// The whole text block of the step.
std::string formatStepText(const SavedStep& step);

// What the bytes of a data file hold.
enum class DataFileProblem {
  kNone,
  kTooManyRecords,    // records 1..1000 are all filled
  kPartialRecord,     // the file ends inside a record
  kBadRecord,         // a filled record does not read as one: text in a number
                      // field, a control character in the name or label, no CR LF
  kRecordAfterEmpty,  // a filled record or a partial one follows an empty one
};
struct DataFileCheck {
  int recordCount = 0;  // filled records before the first empty one
  DataFileProblem problem = DataFileProblem::kNone;
  int problemRecord = 0;  // the record number the problem was found at
};
DataFileCheck checkDataFile(std::string_view bytes);
// A record that a power cut left unfinished: NUL bytes or junk (bytes outside
// printable ASCII) in it, or no line end at its end.
bool unfinishedRecord(std::string_view record);

// Counts the records of the data file at hostPath (a missing file has none). False
// with err when the file cannot be read.
[[nodiscard]] bool findRecordCount(const std::string& hostPath, DataFileCheck* check,
                                   std::string* err);

// Writes the step as record recordCount + 1 and raises recordCount once the record
// is on the disk. On a failure prints the reason on the screen, leaves recordCount
// and the file's earlier records as they were, and returns false.
bool appendStepRecord(console::Console& con, DataFileSet& set, const SavedStep& step);
// Appends the step's block to the text file and syncs it. On a failure prints the
// reason, leaves the file as it was, and returns false.
bool appendStepText(console::Console& con, const DataFileSet& set, const SavedStep& step);
// The same without a word on the screen (the set is open): false with err.
[[nodiscard]] bool writeStepText(const DataFileSet& set, const SavedStep& step, std::string* err);

// A step goes into .VX3, .TXT and IARM6.TMP, or into none of them: where the
// files ended before the step, to take it out of them again when a later file of
// the step cannot be written (a full disk, a failed sync).
struct StepFilesEnd {
  int recordCount = 0;
  std::uint64_t textBytes = 0;
};
StepFilesEnd stepFilesEnd(const DataFileSet& set);
// Takes the step after end out of .VX3 (recordCount goes back) and, when
// withText, out of .TXT. False, after saying so, when that fails too: the
// start-up check of the next run then takes it out.
bool takeStepOut(console::Console& con, DataFileSet& set, const StepFilesEnd& end, bool withText);
// "Step C 3 not saved (CUTS.TXT: No space left on device)": err of a file
// function shortened to the file's name and the reason.
std::string stepNotSavedText(const SavedStep& step, const std::string& fileName,
                             const std::string& err);

}  // namespace orvik
