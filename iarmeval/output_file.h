// iarmeval's output files, written through platform's file layer: each one
// beside its name (NAME.XXXXXX), synced, and renamed into place when whole, so
// that a full disk, a failed write or a killed run leaves the file of the run
// before as it was and no cut one. A device or a pipe (/dev/stdout, a FIFO) is
// written as it is: renaming a file over it would replace it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_layer.h"

namespace iarmeval {

struct OutputFile {
  std::string path;
  platform::LayerFile file;
  bool direct = false;   // a device or pipe, written in place
  bool existed = false;  // a file of that name was there before
  std::string pending;   // appended by the caller, written by flushOutput
  bool failed = false;
  std::string problem;  // the first failure
};

// Opens the output for path. err says what cannot be written and why.
[[nodiscard]] bool openOutput(const std::string& path, OutputFile* output, std::string* err);

// Writes the pending text once it is large (always when force is true). A
// failure is kept for closeOutput; the pending text is dropped.
void flushOutput(OutputFile* output, bool force);

// Writes what is pending, syncs, and puts the file in place. On a failure the
// partial file goes, the earlier one stays, and err says so.
[[nodiscard]] bool closeOutput(OutputFile* output, std::string* err);

// Drops an output that is not to be completed (its partial file goes).
void abandonOutput(OutputFile* output);

// A whole file in one call (the pictures, the report).
[[nodiscard]] bool writeOutputFile(const std::string& path, const std::string& text,
                                   std::string* err);

}  // namespace iarmeval
