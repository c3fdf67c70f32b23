// files.h: reading straight from the host, writing through the file layer.
// Durable writes follow one rule: the data is on the disk (synced, and a new name
// with its directory) before the function returns true, and a failed write leaves
// the file as it was before the call.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <filesystem>

#include "platform/fd_io.h"
#include "platform/file_layer.h"
#include "platform/files.h"

namespace platform {
namespace {

bool fail(std::string* err, std::string_view what, const std::string& path, int errnum) {
  *err = std::string(what) + " " + path + ": " + errorText(errnum);
  return false;
}

// The end of a durable write to a file that open() created or found: a new
// file's directory entry is made durable too, and a file that this call created
// and could not fill is taken away again. ok is the outcome so far; false with
// err kept when it was false already.
bool finishWrite(FileLayer& layer, LayerFile& file, bool created, bool ok, std::string* err) {
  std::string closeErr;
  if (!layer.close(file, &closeErr) && ok) {
    ok = false;
    *err = closeErr;
  }
  if (created && ok && !layer.syncDirectory(directoryOf(file.path), err)) {
    ok = false;
  }
  std::string ignored;
  if (created && !ok) {
    (void)layer.unlink(file.path, &ignored);
  }
  return ok;
}

}  // namespace

bool readWholeFile(const std::string& path, std::size_t maxBytes, std::string* data,
                   std::string* err) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return fail(err, "Cannot open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int result = errno;
    closeQuietly(fd);
    return fail(err, "Cannot read", path, result);
  }
  if (!S_ISREG(st.st_mode)) {
    closeQuietly(fd);
    *err = "Cannot read " + path + ": not a regular file";
    return false;
  }
  data->clear();
  int result = 0;
  if (static_cast<std::uint64_t>(st.st_size) <= maxBytes) {
    // One byte more than the bound tells a file that grew past it meanwhile.
    result = readUpTo(fd, maxBytes + 1, data);
  }
  closeQuietly(fd);
  if (result != 0) {
    return fail(err, "Cannot read", path, result);
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes || data->size() > maxBytes) {
    data->clear();
    *err = "Cannot read " + path + ": larger than " + std::to_string(maxBytes) +
           " bytes, not a file of this program";
    return false;
  }
  return true;
}

bool replaceFileAtomically(const std::string& path, std::string_view data, std::string* err) {
  FileLayer& layer = fileLayer();
  LayerFile temp;
  if (!layer.createTemporary(path, &temp, err)) {
    return false;
  }
  std::size_t written = 0;
  bool ok = layer.write(temp, data, &written, err) && layer.sync(temp, SyncKind::full, err);
  std::string closeErr;
  if (!layer.close(temp, &closeErr) && ok) {
    ok = false;
    *err = closeErr;
  }
  ok = ok && layer.rename(temp.path, path, err);
  if (!ok) {
    std::string ignored;
    (void)layer.unlink(temp.path, &ignored);
    return false;
  }
  return layer.syncDirectory(directoryOf(path), err);
}

bool removeStaleReplacements(const std::string& path, std::string* err) {
  const std::string dir = directoryOf(path);
  const std::size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  std::vector<std::string> names;
  if (!listDirectory(dir, &names, err)) {
    return false;
  }
  FileLayer& layer = fileLayer();
  bool removedAll = true;
  bool removedAny = false;
  for (const std::string& name : names) {
    // The six characters of a temporary name are letters and digits.
    const bool temporary =
        name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    const std::string at = slash == std::string::npos ? name : dir + "/" + name;
    struct stat st {};
    if (!temporary || ::lstat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    std::string unlinkErr;
    int errnum = 0;
    if (layer.unlink(at, &unlinkErr, &errnum)) {
      removedAny = true;
    } else if (errnum != ENOENT && removedAll) {
      removedAll = fail(err, "Cannot delete the leftover", at, errnum);
    }
  }
  std::string syncErr;
  if (removedAny && !layer.syncDirectory(dir, &syncErr) && removedAll) {
    *err = syncErr;
    removedAll = false;
  }
  return removedAll;
}

bool appendFileDurably(const std::string& path, std::string_view data, std::string* err) {
  FileLayer& layer = fileLayer();
  LayerFile file;
  bool created = false;
  if (!layer.open(path, OpenMode::append, true, &file, &created, err)) {
    return false;
  }
  std::uint64_t before = 0;
  if (!layer.size(file, &before, err)) {
    std::string ignored;
    return finishWrite(layer, file, created, false, &ignored);
  }
  std::size_t written = 0;
  bool ok = layer.write(file, data, &written, err) && layer.sync(file, SyncKind::full, err);
  if (!ok && !created) {
    // A record that is not wholly on the disk is not in the file at all.
    std::string ignored;
    if (layer.truncate(file, before, &ignored)) {
      (void)layer.sync(file, SyncKind::full, &ignored);
    }
  }
  return finishWrite(layer, file, created, ok, err);
}

bool writeAtDurably(const std::string& path, std::uint64_t offset, std::string_view data,
                    std::string* err) {
  FileLayer& layer = fileLayer();
  LayerFile file;
  bool created = false;
  if (!layer.open(path, OpenMode::readWrite, true, &file, &created, err)) {
    return false;
  }
  std::uint64_t oldSize = 0;
  std::string before;
  // Keep the bytes about to be overwritten, to put them back if the write fails.
  bool ok = layer.size(file, &oldSize, err) &&
            (offset >= oldSize ||
             layer.pread(file, offset, std::min<std::uint64_t>(data.size(), oldSize - offset),
                         &before, err));
  if (!ok) {
    std::string ignored;
    return finishWrite(layer, file, created, false, &ignored);
  }
  std::size_t written = 0;
  ok = layer.pwrite(file, offset, data, &written, err) && layer.sync(file, SyncKind::full, err);
  if (!ok && !created) {
    std::string ignored;
    if (layer.pwrite(file, offset, before, &written, &ignored) &&
        layer.truncate(file, oldSize, &ignored)) {
      (void)layer.sync(file, SyncKind::full, &ignored);
    }
  }
  return finishWrite(layer, file, created, ok, err);
}

bool truncateFileDurably(const std::string& path, std::uint64_t size, std::string* err) {
  FileLayer& layer = fileLayer();
  LayerFile file;
  bool created = false;
  if (!layer.open(path, OpenMode::readWrite, false, &file, &created, err)) {
    return false;
  }
  const bool ok = layer.truncate(file, size, err) && layer.sync(file, SyncKind::full, err);
  return finishWrite(layer, file, false, ok, err);
}

bool fileSize(const std::string& path, std::uint64_t* size, std::string* err) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return fail(err, "Cannot read the size of", path, errno);
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool listDirectory(const std::string& dir, std::vector<std::string>* names, std::string* err) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    return fail(err, "Cannot list", dir, errno);
  }
  names->clear();
  errno = 0;
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      names->emplace_back(name);
    }
  }
  int result = errno;
  ::closedir(d);
  if (result != 0) {
    return fail(err, "Cannot list", dir, result);
  }
  std::sort(names->begin(), names->end());
  return true;
}

bool makeDirectories(const std::string& dir, std::string* err) {
  // Each directory made here is synced into its parent, so that a power cut
  // cannot take it (and the files written into it) away again.
  FileLayer& layer = fileLayer();
  std::string path;
  std::size_t from = 0;
  while (from <= dir.size()) {
    std::size_t slash = dir.find('/', from);
    if (slash == std::string::npos) {
      slash = dir.size();
    }
    path = dir.substr(0, slash);
    from = slash + 1;
    if (path.empty() || path.back() == '/' || directoryExists(path)) {
      continue;
    }
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name == "." || name == "..") {
      continue;
    }
    int errnum = 0;
    if (!layer.makeDirectory(path, err, &errnum)) {
      if (errnum == EEXIST && directoryExists(path)) {
        continue;
      }
      return false;
    }
    if (!layer.syncDirectory(directoryOf(path), err)) {
      return false;
    }
  }
  if (!directoryExists(dir)) {
    *err = "Cannot create " + dir + ": " + errorText(ENOTDIR);
    return false;
  }
  return true;
}

bool removeFile(const std::string& path, std::string* err) {
  FileLayer& layer = fileLayer();
  return layer.unlink(path, err) && layer.syncDirectory(directoryOf(path), err);
}

bool renameFile(const std::string& from, const std::string& to, std::string* err) {
  FileLayer& layer = fileLayer();
  if (!layer.rename(from, to, err)) {
    return false;
  }
  if (directoryOf(from) != directoryOf(to) && !layer.syncDirectory(directoryOf(from), err)) {
    return false;
  }
  return layer.syncDirectory(directoryOf(to), err);
}

bool directoryWritable(const std::string& dir) {
  // Creating a file is the only true test: access() knows nothing of full disks,
  // write-protected media or root's rights.
  FileLayer& layer = fileLayer();
  LayerFile probe;
  std::string ignored;
  if (!layer.createTemporary((dir.empty() ? std::string(".") : dir) + "/.vx3-write-test", &probe,
                             &ignored)) {
    return false;
  }
  (void)layer.close(probe, &ignored);
  (void)layer.unlink(probe.path, &ignored);
  return true;
}

std::string currentDirectory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

bool openAppendFile(const std::string& path, AppendFile* file, std::string* err) {
  closeAppendFile(*file);
  FileLayer& layer = fileLayer();
  bool created = false;
  if (!layer.open(path, OpenMode::append, true, file, &created, err)) {
    return false;
  }
  if (created && !layer.syncDirectory(directoryOf(path), err)) {
    closeAppendFile(*file);
    return false;
  }
  return true;
}

bool appendToFile(AppendFile& file, std::string_view data, std::size_t* written, std::string* err) {
  *written = 0;
  if (!file.isOpen()) {
    return fail(err, "Cannot write", file.path, EBADF);
  }
  return fileLayer().write(file, data, written, err);
}

bool syncAppendFile(AppendFile& file, std::string* err) {
  if (!file.isOpen()) {
    return fail(err, "Cannot write", file.path, EBADF);
  }
  return fileLayer().sync(file, SyncKind::dataOnly, err);
}

bool appendFileLost(const AppendFile& file) {
  return file.isOpen() && fileLayer().nameLost(file);
}

bool readAppendFileTail(AppendFile& file, std::uint64_t bytes, std::string* data,
                        std::string* err) {
  data->clear();
  if (!file.isOpen()) {
    return fail(err, "Cannot read", file.path, EBADF);
  }
  std::uint64_t size = 0;
  if (!fileLayer().size(file, &size, err)) {
    return false;
  }
  const std::uint64_t take = bytes < size ? bytes : size;
  return fileLayer().pread(file, size - take, static_cast<std::size_t>(take), data, err);
}

void closeAppendFile(AppendFile& file) {
  if (file.isOpen()) {
    std::string ignored;
    (void)fileLayer().close(file, &ignored);
  }
}

}  // namespace platform
