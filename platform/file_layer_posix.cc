// The host's file layer: the POSIX calls, with EINTR and short transfers retried.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fd_io.h"
#include "platform/file_layer.h"

namespace platform {
namespace {

// Returns false in every case, so that callers can report and leave in one expression. number
// comes by value, so building the message cannot change the errno that is reported.
bool fail(std::string* err, int* errnum, std::string_view what, const std::string& path,
          int number) {
  *err = std::string(what) + " " + path + ": " + errorText(number);
  if (errnum != nullptr) {
    *errnum = number;
  }
  return false;
}

// The mode a new file gets from open(..., 0666): 0666 less the umask.
mode_t newFileMode() {
  // The mask can be read only by setting it, so the second call puts the old one back. A umask of
  // 022 gives 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

class PosixFileLayer final : public FileLayer {
 public:
  bool open(const std::string& path, OpenMode mode, bool create, LayerFile* file, bool* created,
            std::string* err, int* errnum) override {
    *created = false;
    // An appended file can be read back too (what a log lost with its name held).
    const int flags = (mode == OpenMode::append ? O_RDWR | O_APPEND : O_RDWR) | O_CLOEXEC;
    // Tried without O_CREAT first, so that an existing file is told from a new one. Only the
    // exclusive open below sets *created, which finishWrite relies on when it deletes a file that
    // was made but not filled.
    int fd = ::open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) {
        *created = true;
      } else if (errno == EEXIST) {
        // Made meanwhile, or a link to a missing file, which open creates.
        fd = ::open(path.c_str(), flags | O_CREAT, 0666);
      }
    }
    if (fd < 0) {
      return fail(err, errnum, "Cannot open", path, errno);
    }
    file->handle = fd;
    file->path = path;
    return true;
  }

  bool createTemporary(const std::string& path, LayerFile* file, std::string* err,
                       int* errnum) override {
    // mkostemp writes the name it chose over the six X's in temp. The file lies in the directory
    // of path, so a later rename does not have to cross file systems.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
      return fail(err, errnum, "Cannot create a temporary file for", path, errno);
    }
    // mkostemp makes the file 0600; a replacement keeps the mode of the old file.
    // Left at 0600, it would lock the other users out of the file from now on.
    struct stat old {};
    // fchmod ignores the umask, so newFileMode has to apply it. The 07777 drops the file type
    // bits: st_mode 0100640 becomes 0640.
    if (::fchmod(fd, ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : newFileMode()) !=
        0) {
      const int failure = errno;
      closeQuietly(fd);
      ::unlink(temp.c_str());
      return fail(err, errnum, "Cannot set the mode of", temp, failure);
    }
    file->handle = fd;
    file->path = temp;
    return true;
  }

  bool write(LayerFile& file, std::string_view data, std::size_t* written, std::string* err,
             int* errnum) override {
    *written = 0;
    int result = writeAll(file.handle, data, written);
    return result == 0 || fail(err, errnum, "Cannot write", file.path, result);
  }

  // Counts in *written as it goes, so the caller learns how much arrived before a failure. If 600
  // of 1000 bytes at offset 4096 go out first, the next round writes 400 at 4696.
  bool pwrite(LayerFile& file, std::uint64_t offset, std::string_view data, std::size_t* written,
              std::string* err, int* errnum) override {
    *written = 0;
    while (*written < data.size()) {
      ssize_t n = ::pwrite(file.handle, data.data() + *written, data.size() - *written,
                           static_cast<off_t>(offset + *written));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return fail(err, errnum, "Cannot write", file.path, n < 0 ? errno : ENOSPC);
      }
      *written += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool pread(LayerFile& file, std::uint64_t offset, std::size_t size, std::string* data,
             std::string* err, int* errnum) override {
    data->clear();
    int result = preadUpTo(file.handle, offset, size, data);
    return result == 0 || fail(err, errnum, "Cannot read", file.path, result);
  }

  bool size(LayerFile& file, std::uint64_t* bytes, std::string* err, int* errnum) override {
    struct stat st {};
    if (::fstat(file.handle, &st) != 0) {
      return fail(err, errnum, "Cannot read the size of", file.path, errno);
    }
    *bytes = static_cast<std::uint64_t>(st.st_size);
    return true;
  }

  bool truncate(LayerFile& file, std::uint64_t bytes, std::string* err, int* errnum) override {
    while (::ftruncate(file.handle, static_cast<off_t>(bytes)) != 0) {
      if (errno != EINTR) {
        return fail(err, errnum, "Cannot cut", file.path, errno);
      }
    }
    return true;
  }

  bool sync(LayerFile& file, SyncKind kind, std::string* err, int* errnum) override {
    while ((kind == SyncKind::full ? ::fsync(file.handle) : ::fdatasync(file.handle)) != 0) {
      // Only an interrupted sync is repeated. After any other error a second try could succeed
      // without the lost data, so the failure goes straight to the caller.
      if (errno != EINTR) {
        return fail(err, errnum, "Cannot write", file.path, errno);
      }
    }
    return true;
  }

  bool close(LayerFile& file, std::string* err, int* errnum) override {
    // The handle is cleared before closing, so a second close does nothing and returns true
    // instead of closing a descriptor number that has been given out again.
    const int fd = file.handle;
    file.handle = -1;
    // No retry on EINTR: the descriptor is gone either way on Linux.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
      return fail(err, errnum, "Cannot write", file.path, errno);
    }
    return true;
  }

  bool nameLost(const LayerFile& file) override {
    struct stat open {};
    struct stat named {};
    if (::fstat(file.handle, &open) != 0) {
      return false;
    }
    // No link left means that the file was deleted; a stat that fails for whatever reason also
    // counts as a lost name.
    if (open.st_nlink == 0 || ::stat(file.path.c_str(), &named) != 0) {
      return true;
    }
    // Inode numbers are unique only within one device, so both are compared. A log renamed away
    // and made anew under the old name differs here, though its link count is still 1.
    return named.st_dev != open.st_dev || named.st_ino != open.st_ino;
  }

  bool syncDirectory(const std::string& dir, std::string* err, int* errnum) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      return fail(err, errnum, "Cannot sync the directory", dir, errno);
    }
    int result = 0;
    while (::fsync(fd) != 0) {
      if (errno != EINTR) {
        result = errno;
        break;
      }
    }
    closeQuietly(fd);
    // Some file systems cannot sync a directory; their names are as durable as
    // they get.
    return result == 0 || result == EINVAL ||
           fail(err, errnum, "Cannot sync the directory", dir, result);
  }

  bool rename(const std::string& from, const std::string& to, std::string* err,
              int* errnum) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return fail(err, errnum, "Cannot rename " + from + " to", to, errno);
    }
    return true;
  }

  bool unlink(const std::string& path, std::string* err, int* errnum) override {
    if (::unlink(path.c_str()) != 0) {
      return fail(err, errnum, "Cannot delete", path, errno);
    }
    return true;
  }

  bool makeDirectory(const std::string& path, std::string* err, int* errnum) override {
    if (::mkdir(path.c_str(), 0777) != 0) {
      // An existing directory ends here with EEXIST; makeDirectories looks at *errnum to accept
      // that case.
      return fail(err, errnum, "Cannot create", path, errno);
    }
    return true;
  }
};

PosixFileLayer& posixLayer() {
  // Built on first use, so it is ready even when the constructor of another static object asks for
  // it.
  static PosixFileLayer layer;
  return layer;
}

FileLayer* installed = nullptr;

}  // namespace

FileLayer& fileLayer() {
  return installed != nullptr ? *installed : posixLayer();
}

void useFileLayer(FileLayer* layer) {
  installed = layer;
}

FileLayer& hostFileLayer() {
  // Passes by installed: a test layer that forwarded to fileLayer() would get itself back and call
  // itself without end.
  return posixLayer();
}

std::string directoryOf(const std::string& path) {
  // "logs/a.txt" gives "logs", "a.txt" gives ".", and "/a.txt" gives "/", where cutting at the
  // slash would leave an empty string.
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
