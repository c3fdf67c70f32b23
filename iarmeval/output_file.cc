/*
 * Writes text to a path through platform's file layer so that a regular file takes its name only
 * when complete. openOutput creates the temporary, the caller appends to pending and calls
 * flushOutput as it goes, and closeOutput writes the rest, syncs, closes and renames. The first
 * failure stays in the OutputFile and stops later writes, so it still reaches the caller through
 * closeOutput. Devices and pipes are opened for appending and skip the sync and the rename.
 */
#include "iarmeval/output_file.h"

#include <sys/stat.h>

#include "platform/files.h"

namespace iarmeval {
namespace {

// Output is handed to the file layer in pieces of about this size.
constexpr std::size_t flushSize = 256 * 1024;

// stat follows symbolic links, so a link to a device counts as special. A path that stat cannot
// examine does not, and gets a temporary.
bool isSpecial(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

void fail(OutputFile* output, const std::string& why) {
  if (!output->failed) {
    output->failed = true;
    output->problem = why;
  }
}

std::string notWritten(const OutputFile& output) {
  return output.path + " not written: " + output.problem +
         (output.existed && !output.direct ? "; the earlier file is kept" : "");
}

}  // namespace

bool openOutput(const std::string& path, OutputFile* output, std::string* err) {
  platform::FileLayer& layer = platform::fileLayer();
  output->path = path;
  output->direct = isSpecial(path);
  output->existed = platform::fileExists(path);
  std::string why;
  bool ok = false;
  if (output->direct) {
    bool created = false;
    ok = layer.open(path, platform::OpenMode::append, false, &output->file, &created, &why);
  } else {
    ok = layer.createTemporary(path, &output->file, &why);
  }
  if (!ok) {
    fail(output, why);
    *err = notWritten(*output);
    return false;
  }
  return true;
}

void flushOutput(OutputFile* output, bool force) {
  if (output->pending.size() < flushSize && !force) {
    return;
  }
  // After a failure nothing more is written, but the text is still dropped below, so memory does
  // not grow while the caller goes on.
  if (!output->failed && !output->pending.empty()) {
    std::size_t written = 0;
    std::string why;
    if (!platform::fileLayer().write(output->file, output->pending, &written, &why)) {
      fail(output, why);
    }
  }
  output->pending.clear();
}

bool closeOutput(OutputFile* output, std::string* err) {
  flushOutput(output, true);
  platform::FileLayer& layer = platform::fileLayer();
  std::string why;
  if (!output->failed && !output->direct &&
      !layer.sync(output->file, platform::SyncKind::full, &why)) {
    fail(output, why);
  }
  // Closing is tried even after a failure, and comes before the rename; fail keeps the earlier
  // reason.
  if (output->file.isOpen() && !layer.close(output->file, &why)) {
    fail(output, why);
  }
  if (!output->failed && !output->direct) {
    if (!layer.rename(output->file.path, output->path, &why) ||
        !layer.syncDirectory(platform::directoryOf(output->path), &why)) {
      fail(output, why);
    }
  }
  if (output->failed && !output->direct && !output->file.path.empty()) {
    std::string ignored;
    (void)layer.unlink(output->file.path, &ignored);
  }
  if (output->failed) {
    *err = notWritten(*output);
    return false;
  }
  return true;
}

// Marking the output failed first makes closeOutput skip the write, the sync and the rename, and
// go on to close and unlink.
void abandonOutput(OutputFile* output) {
  fail(output, "abandoned");
  std::string ignored;
  (void)closeOutput(output, &ignored);
}

bool writeOutputFile(const std::string& path, const std::string& text, std::string* err) {
  OutputFile output;
  if (!openOutput(path, &output, err)) {
    return false;
  }
  output.pending = text;
  return closeOutput(&output, err);
}

}  // namespace iarmeval
