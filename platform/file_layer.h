// The file layer: every byte that a program writes to a file, and every change of
// a directory, goes through one FileLayer. The host's layer (the default) makes
// the calls of POSIX; a test installs TestFileLayer (test_file_layer.h), which
// does the same on the host and besides records each operation, can make any of
// them fail the way a disk does (a full disk, an I/O error), and rebuilds what a
// power cut at any recorded operation would leave on the disk.
//
// What survives a power cut, the rules the programs are written against:
// - bytes written to a file are on the disk only after a sync of that file
//   returned true; until then a cut may drop them, keep a prefix of them, or
//   tear the last 512-byte sector they reached;
// - a sync that failed leaves the data since the last good sync lost for good:
//   a later sync that succeeds does not bring it back (the host may have marked
//   the pages clean), so it must be written again;
// - a new name (a created file or directory, a rename, an unlink) is on the disk
//   only after its directory was synced.
//
// Reading goes straight to the host (files.h); the layer is for changes only.
// Every function that can fail fills err with one displayable line that names
// the file, and sets *errnum (when given) to the errno of the failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// An open file of a layer. The handle means something only to the layer that
// opened it.
struct LayerFile {
  int handle = -1;
  std::string path;
  bool isOpen() const { return handle >= 0; }
};

enum class OpenMode {
  append,     // write() adds at the end
  readWrite,  // write() at the file position (0 after opening), pwrite anywhere
};

enum class SyncKind {
  full,      // fsync: data and every attribute
  dataOnly,  // fdatasync: data and the size, not the times
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;

  // Opens path for writing. A missing file is created when create is true
  // (*created then tells that this call made it; its name is durable only
  // after syncDirectory of its directory); otherwise it is a failure (ENOENT).
  // An existing file is never truncated by opening it.
  [[nodiscard]] virtual bool open(const std::string& path, OpenMode mode, bool create,
                                  LayerFile* file, bool* created, std::string* err,
                                  int* errnum = nullptr) = 0;
  // Creates a new file path + "." + six letters or digits, for readWrite, with
  // the mode that a plain create would give or, when path exists, path's mode.
  // file->path is the name it got.
  [[nodiscard]] virtual bool createTemporary(const std::string& path, LayerFile* file,
                                             std::string* err, int* errnum = nullptr) = 0;
  // Writes data (at the end or at the file position, after OpenMode). On a
  // failure *written tells how much of data is in the file all the same (part
  // of it on a full disk).
  [[nodiscard]] virtual bool write(LayerFile& file, std::string_view data, std::size_t* written,
                                   std::string* err, int* errnum = nullptr) = 0;
  // Writes data at offset; *written as for write.
  [[nodiscard]] virtual bool pwrite(LayerFile& file, std::uint64_t offset, std::string_view data,
                                    std::size_t* written, std::string* err,
                                    int* errnum = nullptr) = 0;
  // Reads up to size bytes at offset (fewer at the end of the file).
  [[nodiscard]] virtual bool pread(LayerFile& file, std::uint64_t offset, std::size_t size,
                                   std::string* data, std::string* err, int* errnum = nullptr) = 0;
  [[nodiscard]] virtual bool size(LayerFile& file, std::uint64_t* bytes, std::string* err,
                                  int* errnum = nullptr) = 0;
  [[nodiscard]] virtual bool truncate(LayerFile& file, std::uint64_t bytes, std::string* err,
                                      int* errnum = nullptr) = 0;
  // Puts what was written to the file on the disk (see above for a failure).
  [[nodiscard]] virtual bool sync(LayerFile& file, SyncKind kind, std::string* err,
                                  int* errnum = nullptr) = 0;
  // Closes the file; the handle is gone even when this fails.
  [[nodiscard]] virtual bool close(LayerFile& file, std::string* err, int* errnum = nullptr) = 0;
  // True when file.path no longer leads to the open file (it was removed, or
  // replaced by another file).
  virtual bool nameLost(const LayerFile& file) = 0;

  // Makes the names in dir durable: created files and directories, renames
  // and unlinks of entries of dir. A file system that cannot sync a directory
  // counts as done.
  [[nodiscard]] virtual bool syncDirectory(const std::string& dir, std::string* err,
                                           int* errnum = nullptr) = 0;
  // rename(2): to is replaced by from at once, or not at all.
  [[nodiscard]] virtual bool rename(const std::string& from, const std::string& to,
                                    std::string* err, int* errnum = nullptr) = 0;
  [[nodiscard]] virtual bool unlink(const std::string& path, std::string* err,
                                    int* errnum = nullptr) = 0;
  // Creates one directory (its parent must exist); EEXIST when it is there.
  [[nodiscard]] virtual bool makeDirectory(const std::string& path, std::string* err,
                                           int* errnum = nullptr) = 0;
};

// The layer every file write of the process goes through: the host's unless a
// test installed another.
FileLayer& fileLayer();
// Installs layer (not owned; it must outlive its use); nullptr puts the host's
// layer back. Only for tests, between runs of a program.
void useFileLayer(FileLayer* layer);
// The host's layer, for a layer that passes its calls on.
FileLayer& hostFileLayer();

// The directory part of path ("." for a bare name, "/" for a name in the root).
std::string directoryOf(const std::string& path);

}  // namespace platform
