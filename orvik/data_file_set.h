// The data-file set of a series: one base name in one directory with ".VX3" (the
// standard data file), ".TXT" (its text companion) and ".DAT" (the IARM data file).
// selectDataFileSet runs the start-up dialogue that chooses the directory and the
// name, checks an existing data file and opens the set. The operator sees DOS-style
// names (upper-case directory ending in "\"); the files are reached by host paths.
#pragma once

#include <string>

#include "console/console.h"

namespace orvik {

struct DataFileSet {
  // As shown and as typed: the directory in upper case ending in "\".
  std::string targetPath;
  std::string baseName;
  std::string dataFileName;  // targetPath + baseName + ".VX3"
  std::string textFileName;  // targetPath + baseName + ".TXT"
  std::string iarmFileName;  // targetPath + baseName + ".DAT"
  // The same files on the host.
  std::string hostDirectory;
  std::string dataFilePath;
  std::string textFilePath;
  std::string iarmFilePath;
  // Records already in the data file; the next record is recordCount + 1.
  int recordCount = 0;
  bool appendMode = false;
  // False until the set is opened, and after "!" skipped the selection.
  bool isOpen = false;
};

// How the dialogue ended; the main program acts on it.
enum class SelectionEnd {
  kOpened,           // the set is open; go on with the main screen
  kSkipped,          // "!": no data file is open; go on, nothing can be saved
  kExitProgram,      // "E" to the text-file question: end through terminateProgram
  kInvalidDataFile,  // 1000 or more records: close the files and end at once,
                     // without the parameter-file write, tone and message
};

// Runs the whole dialogue. A path, drive or file that the system refuses gives a
// message and leads back to the path or name question; only the two ends above
// stop the program.
SelectionEnd selectDataFileSet(console::Console& con, DataFileSet& set);

// For the save key: true when the set is open. Otherwise prints a message on row 23
// (the step is not saved) and returns false.
bool dataFilesReady(console::Console& con, const DataFileSet& set);

// --- Pieces of the dialogue, pure, for the tests.

// The path answer turned into targetPath: upper case, "/" as "\", a lone drive
// letter gets ":", and a final "\" is added. The empty answer is not handled here.
std::string targetPathOf(const std::string& answer);
// True when the typed base name can name a file: not "." or "..", no "/", "\", ":",
// NUL or control character. Fills why with the reason otherwise.
bool acceptableBaseName(const std::string& name, std::string* why);
// One entry of the listing: the name left-aligned in 8, the extension with its dot
// in 4, then "<DIR> " or six blanks (18 characters).
std::string listingEntry(const std::string& name, bool isDirectory);

}  // namespace orvik
