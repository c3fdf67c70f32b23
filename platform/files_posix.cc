// files.h on POSIX. Durable writes follow one rule: the data is on the disk
// (fsync) before the function returns true, and a failed write leaves the file as
// it was before the call.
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
#include "platform/files.h"

namespace platform {
namespace {

bool fail(std::string* err, std::string_view what, const std::string& path, int errnum) {
  *err = std::string(what) + " " + path + ": " + errorText(errnum);
  return false;
}

std::string directoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a rename or a new directory entry durable: the directory itself is synced.
int syncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  int result = ::fsync(fd) == 0 ? 0 : errno;
  closeQuietly(fd);
  // Some file systems cannot sync a directory; the rename is done all the same.
  return result == EINVAL ? 0 : result;
}

int syncFile(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// The mode a new file gets from open(..., 0666): 0666 less the umask.
mode_t newFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Opens path for writing with flags, creating it when missing; created tells
// whether this call made it, so that a failed first write can take it away and a
// successful one can make its directory entry durable.
int openForWriting(const std::string& path, int flags, bool* created) {
  *created = false;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) {
    return fd;
  }
  fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    *created = true;
    return fd;
  }
  // EEXIST: made meanwhile, or a link to a missing file, which open creates.
  return errno == EEXIST ? ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0666) : -1;
}

// The end of a durable write to a file opened by openForWriting: a new file's
// directory entry is synced too, and a file that this call created and could not
// fill is removed again. Returns the first failure.
int finishWrite(const std::string& path, int fd, bool created, int result) {
  if (::close(fd) != 0 && result == 0) {
    result = errno;
  }
  if (created && result == 0) {
    result = syncDirectory(directoryOf(path));
  }
  if (created && result != 0) {
    ::unlink(path.c_str());
  }
  return result;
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
  const std::string dir = directoryOf(path);
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return fail(err, "Cannot create a temporary file for", path, errno);
  }
  // mkstemp makes the file 0600; the replacement keeps the mode of the old file.
  struct stat old {};
  ::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : newFileMode());
  int result = writeAll(fd, data);
  if (result == 0) {
    result = syncFile(fd);
  }
  if (::close(fd) != 0 && result == 0) {
    result = errno;
  }
  if (result == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
    result = errno;
  }
  if (result != 0) {
    ::unlink(temp.c_str());
    return fail(err, "Cannot write", path, result);
  }
  result = syncDirectory(dir);
  if (result != 0) {
    return fail(err, "Cannot sync the directory of", path, result);
  }
  return true;
}

bool removeStaleReplacements(const std::string& path, std::string* err) {
  const std::string dir = directoryOf(path);
  const std::size_t slash = path.rfind('/');
  const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
  std::vector<std::string> names;
  if (!listDirectory(dir, &names, err)) {
    return false;
  }
  bool removedAll = true;
  for (const std::string& name : names) {
    // mkstemp's six characters are letters and digits.
    const bool temporary =
        name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    const std::string at = slash == std::string::npos ? name : dir + "/" + name;
    struct stat st {};
    if (!temporary || ::lstat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    if (::unlink(at.c_str()) != 0 && errno != ENOENT && removedAll) {
      removedAll = fail(err, "Cannot delete the leftover", at, errno);
    }
  }
  return removedAll;
}

bool appendFileDurably(const std::string& path, std::string_view data, std::string* err) {
  bool created = false;
  int fd = openForWriting(path, O_WRONLY | O_APPEND, &created);
  if (fd < 0) {
    return fail(err, "Cannot open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int result = errno;
    finishWrite(path, fd, created, result);
    return fail(err, "Cannot read the size of", path, result);
  }
  int result = writeAll(fd, data);
  if (result == 0) {
    result = syncFile(fd);
  }
  if (result != 0 && !created) {
    // A record that is not wholly on the disk is not in the file at all.
    if (::ftruncate(fd, st.st_size) == 0) {
      syncFile(fd);
    }
  }
  result = finishWrite(path, fd, created, result);
  if (result != 0) {
    return fail(err, "Cannot write", path, result);
  }
  return true;
}

bool writeAtDurably(const std::string& path, std::uint64_t offset, std::string_view data,
                    std::string* err) {
  bool created = false;
  int fd = openForWriting(path, O_RDWR, &created);
  if (fd < 0) {
    return fail(err, "Cannot open", path, errno);
  }
  struct stat st {};
  std::string before;
  int result = ::fstat(fd, &st) == 0 ? 0 : errno;
  const auto oldSize = static_cast<std::uint64_t>(st.st_size);
  // Keep the bytes about to be overwritten, to put them back if the write fails.
  if (result == 0 && offset < oldSize) {
    result = preadUpTo(fd, offset, std::min<std::uint64_t>(data.size(), oldSize - offset), &before);
  }
  if (result != 0) {
    finishWrite(path, fd, created, result);
    return fail(err, "Cannot read", path, result);
  }
  result = pwriteAll(fd, data, offset);
  if (result == 0) {
    result = syncFile(fd);
  }
  if (result != 0 && !created) {
    if (pwriteAll(fd, before, offset) == 0 && ::ftruncate(fd, st.st_size) == 0) {
      syncFile(fd);
    }
  }
  result = finishWrite(path, fd, created, result);
  if (result != 0) {
    return fail(err, "Cannot write", path, result);
  }
  return true;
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
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    *err = "Cannot create " + dir + ": " + ec.message();
    return false;
  }
  return true;
}

bool removeFile(const std::string& path, std::string* err) {
  if (::unlink(path.c_str()) != 0) {
    return fail(err, "Cannot delete", path, errno);
  }
  return true;
}

bool renameFile(const std::string& from, const std::string& to, std::string* err) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return fail(err, "Cannot rename " + from + " to", to, errno);
  }
  int result = syncDirectory(directoryOf(to));
  if (result != 0) {
    return fail(err, "Cannot sync the directory of", to, result);
  }
  return true;
}

bool directoryWritable(const std::string& dir) {
  // Creating a file is the only true test: access() knows nothing of full disks,
  // write-protected media or root's rights.
  std::string probe = (dir.empty() ? std::string(".") : dir) + "/.vx3-write-test.XXXXXX";
  int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    return false;
  }
  closeQuietly(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string currentDirectory() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

bool openAppendFile(const std::string& path, AppendFile* file, std::string* err) {
  closeAppendFile(*file);
  bool created = false;
  int fd = openForWriting(path, O_WRONLY | O_APPEND, &created);
  if (fd < 0) {
    return fail(err, "Cannot open", path, errno);
  }
  if (created) {
    int result = syncDirectory(directoryOf(path));
    if (result != 0) {
      closeQuietly(fd);
      return fail(err, "Cannot create", path, result);
    }
  }
  file->fd = fd;
  file->path = path;
  return true;
}

bool appendToFile(AppendFile& file, std::string_view data, std::size_t* written, std::string* err) {
  *written = 0;
  if (file.fd < 0) {
    return fail(err, "Cannot write", file.path, EBADF);
  }
  int result = writeAll(file.fd, data, written);
  return result == 0 || fail(err, "Cannot write", file.path, result);
}

bool syncAppendFile(AppendFile& file, std::string* err) {
  if (file.fd < 0) {
    return fail(err, "Cannot write", file.path, EBADF);
  }
  while (::fdatasync(file.fd) != 0) {
    if (errno != EINTR) {
      return fail(err, "Cannot write", file.path, errno);
    }
  }
  return true;
}

bool appendFileLost(const AppendFile& file) {
  if (file.fd < 0) {
    return false;
  }
  struct stat open {};
  struct stat named {};
  if (::fstat(file.fd, &open) != 0) {
    return false;
  }
  if (open.st_nlink == 0 || ::stat(file.path.c_str(), &named) != 0) {
    return true;
  }
  return named.st_dev != open.st_dev || named.st_ino != open.st_ino;
}

void closeAppendFile(AppendFile& file) {
  if (file.fd >= 0) {
    closeQuietly(file.fd);
    file.fd = -1;
  }
}

}  // namespace platform
