// The start-up check of the data-file set against IARM6.TMP. A saved step goes into
// three files one after the other (the .VX3 record, the .TXT block, the IARM6.TMP
// row), and a finished specimen into .DAT before IARM6.TMP is emptied; each write is
// synced, but a run that ends between two of them leaves the step in some files and
// not in the others. Run again, the step would be offered and saved a second time.
// This check finds the step of an unfinished save at the end of the files and takes
// it out again, so that each step is in every file once, and a specimen already in
// .DAT is not offered again. What it repairs it says on the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "orvik/data_file_set.h"
#include "orvik/iarm.h"
#include "orvik/run_state.h"

namespace orvik {

// What the files need, found from their bytes alone.
struct RepairPlan {
  // The last record (and with it the last text block) belongs to a save that did
  // not reach IARM6.TMP: the step is not in the table, so it is taken out of the
  // data files and the direction is measured again. When the table holds steps of
  // the specimen, every record of it after the last step the table holds goes.
  bool dropLastRecord = false;
  bool dropLastBlock = false;
  int record = 0;               // the (first) record number dropped
  int records = 1;              // how many records are dropped from there on
  std::size_t blockOffset = 0;  // where the dropped text block begins
  std::string stepName;         // "SPEC01 A 3", for the message
  // The finished specimen of IARM6.TMP is the last line of .DAT already: the table
  // is emptied as the save would have done.
  bool specimenInDat = false;
};

// A power cut during an append can leave the unfinished end of it in a file:
// part of a record, of a text block or of a .DAT line, or the right length with
// NUL bytes or junk in its last sector. These give the length of the whole part.
// The text file is whole up to the end of its last whole block; what follows is
// unfinished when it holds a NUL byte, or when it begins with the block mark and
// is the block of the last of recordCount records (a record is on the disk
// before its block is begun). Anything else is left alone.
std::size_t wholeTextLength(std::string_view txt, int recordCount);
// .DAT is whole up to its last line end. A last line without one that is whole
// otherwise (printable, all its fields) is kept: *addLineEnd asks for its end.
std::size_t wholeIarmFileLength(std::string_view dat, bool* addLineEnd);

// Cuts each unfinished end off the files of the open set: the .VX3 after record
// set.recordCount when tornRecord (the record after it was found unfinished),
// the text file and .DAT as above (a whole last .DAT line gets its line end). The bytes cut are
// kept in NAME.BAD (then NAME.B01 ... NAME.B99) beside the files and the screen says so; the
// operator acknowledges with a key. False (after saying so) when a file cannot be read, kept or
// cut.
bool cutUnfinishedEnds(console::Console& con, const DataFileSet& set, bool tornRecord);

// Removes what a run that ended in the middle of replacing a file of the set
// (or its NAME.BAD) left beside it: NAME.VX3.XXXXXX and the like. Says on the
// screen what cannot be removed.
void removeStaleSetTemporaries(console::Console& con, const DataFileSet& set);

// vx3 and txt are the whole files, dat the whole .DAT file; table and mode are what
// IARM6.TMP gave at start-up.
RepairPlan planRepair(const IarmTable& table, int magnetizingMode, std::string_view vx3,
                      std::string_view txt, std::string_view dat);

// Reads the files of the open set, carries out the plan (the text block before the
// record, so that a run ended in between is repaired by the next start), and when
// anything was repaired says what and waits for a key. Nothing happens when the set
// is not open or a file cannot be read.
void repairDataFileSet(console::Console& con, IarmTable& table, RunState& run, DataFileSet& set);

// A table that holds every direction of its mode and is not in .DAT: the run ended
// after the last step was saved and before the operator answered whether the
// specimen goes to .DAT. The question is asked again, as the save asked it; after C
// the specimen stays in the table as after a C at the save. Nothing happens when
// the set is not open.
void askForUnsavedSpecimen(console::Console& con, IarmTable& table, RunState& run,
                           const DataFileSet& set);

}  // namespace orvik
