// The file layer of the tests: every call goes on to the host's layer and is
// recorded, any of them can be made to fail as a disk fails (a full disk at any
// byte, an I/O error of a sync), and afterPowerCut rebuilds what the disk would
// hold had the power gone off before any one recorded operation:
// - data written to a file since its last good sync is dropped, kept as a
//   prefix, or has the last 512-byte sector it reached torn (new bytes up to a
//   point, then the old ones, which past the old end are zeros or junk);
// - a sync that failed loses the data since the sync before it for good;
// - a created file or directory, a rename and an unlink are on the disk only
//   once their directory was synced.
// Only what lies under the root directory given at construction is modelled;
// what was there then counts as on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_layer.h"

namespace platform {

struct FileOp {
  enum class Kind {
    adopt,  // a file found on the host, taken as it is (on the disk)
    create,
    open,
    write,
    truncate,
    sync,
    close,
    syncDirectory,
    rename,
    unlink,
    makeDirectory,
  };
  Kind kind = Kind::open;
  std::string path;  // absolute
  std::string to;    // rename: the new name
  std::uint64_t inode = 0;
  std::uint64_t offset = 0;  // write: where; truncate: the new size
  std::string data;          // write: the bytes that reached the file; adopt: the content
  bool ok = true;
  int errnum = 0;
};

// One line for a failure message: "write 82 bytes at 246 of /tmp/x/A.VX3".
std::string describeOp(const FileOp& op);

enum class CutMode {
  dropUnsynced,    // nothing written since the last sync of a file is kept
  keepPrefix,      // a prefix of it is kept
  tearLastSector,  // all of it, but the last sector it reached is torn
};
inline constexpr int kCutModes = 3;
const char* cutModeName(CutMode mode);

struct PowerCut {
  std::size_t beforeOp = 0;  // operations [0, beforeOp) were done
  CutMode mode = CutMode::dropUnsynced;
  // Chooses how much a prefix keeps (0: half, 1: all but the last byte, 2: one
  // byte, more: pseudo-random for each file) and where a sector tears and with
  // what (even: zeros, odd: junk; 0-1: the middle, 2-3: after the first byte).
  std::uint32_t variant = 0;
};

// Files and directories that a power cut leaves: the path relative to the root,
// directories ending in "/", mapped to the content (empty for a directory).
using DiskState = std::map<std::string, std::string>;

class TestFileLayer final : public FileLayer {
 public:
  // root: the directory whose present content is taken as on the disk.
  explicit TestFileLayer(const std::string& root);
  ~TestFileLayer() override;
  TestFileLayer(const TestFileLayer&) = delete;
  TestFileLayer& operator=(const TestFileLayer&) = delete;

  const std::vector<FileOp>& ops() const { return ops_; }
  const std::string& root() const { return root_; }

  // The operation with this index fails with errnum (ENOSPC, EIO, ...); a write
  // puts its first bytesKept bytes into the file before it fails.
  void failOperation(std::size_t index, int errnum, std::size_t bytesKept = 0);
  // The next operation of this kind on a path that contains name fails with
  // errnum (a write after putting its first bytesKept bytes into the file).
  void failNext(FileOp::Kind kind, const std::string& name, int errnum, std::size_t bytesKept = 0);
  // From now on the files may grow by this many bytes in all; a write that
  // would pass it writes what fits and fails with ENOSPC. Empty: no limit.
  void setSpaceLeft(std::optional<std::uint64_t> bytes) { spaceLeft_ = bytes; }
  // While set, every sync (of a file or a directory) fails with EIO.
  void setSyncsFail(bool fail) { syncsFail_ = fail; }
  // Called before each operation, with the index it will have.
  std::function<void(std::size_t)> beforeOperation;

  DiskState afterPowerCut(const PowerCut& cut) const;
  // What is on the disk for certain now: every file as of its last good sync.
  DiskState durableNow() const {
    return afterPowerCut(PowerCut{ops_.size(), CutMode::dropUnsynced, 0});
  }
  // Writes state into the directory dir (made when missing, and otherwise
  // emptied first).
  [[nodiscard]] static bool materialize(const DiskState& state, const std::string& dir,
                                        std::string* err);

  bool open(const std::string& path, OpenMode mode, bool create, LayerFile* file, bool* created,
            std::string* err, int* errnum) override;
  bool createTemporary(const std::string& path, LayerFile* file, std::string* err,
                       int* errnum) override;
  bool write(LayerFile& file, std::string_view data, std::size_t* written, std::string* err,
             int* errnum) override;
  bool pwrite(LayerFile& file, std::uint64_t offset, std::string_view data, std::size_t* written,
              std::string* err, int* errnum) override;
  bool pread(LayerFile& file, std::uint64_t offset, std::size_t size, std::string* data,
             std::string* err, int* errnum) override;
  bool size(LayerFile& file, std::uint64_t* bytes, std::string* err, int* errnum) override;
  bool truncate(LayerFile& file, std::uint64_t bytes, std::string* err, int* errnum) override;
  bool sync(LayerFile& file, SyncKind kind, std::string* err, int* errnum) override;
  bool close(LayerFile& file, std::string* err, int* errnum) override;
  bool nameLost(const LayerFile& file) override;
  bool syncDirectory(const std::string& dir, std::string* err, int* errnum) override;
  bool rename(const std::string& from, const std::string& to, std::string* err,
              int* errnum) override;
  bool unlink(const std::string& path, std::string* err, int* errnum) override;
  bool makeDirectory(const std::string& path, std::string* err, int* errnum) override;

 private:
  struct Fault {
    int errnum = 0;
    std::size_t bytesKept = 0;
  };
  // Starts the record of an operation: calls beforeOperation and tells the
  // fault planned for it (errnum 0: none).
  Fault begin(FileOp::Kind kind, const std::string& path);
  FileOp& record(FileOp op);
  std::uint64_t inodeOf(const std::string& absolutePath);
  void adoptTree(const std::string& dir);
  bool injected(const Fault& fault, const std::string& what, const std::string& path,
                std::string* err, int* errnum);
  // How much of a write of size bytes at offset fits (all of it without a limit).
  std::size_t roomFor(std::uint64_t inode, std::uint64_t offset, std::size_t size) const;
  void grew(std::uint64_t inode, std::uint64_t newSize);
  bool doWrite(LayerFile& file, bool positioned, std::uint64_t offset, std::string_view data,
               std::size_t* written, std::string* err, int* errnum);

  std::string root_;
  std::vector<FileOp> ops_;
  std::map<std::size_t, Fault> faults_;
  struct NextFault {
    FileOp::Kind kind;
    std::string name;
    Fault fault;
  };
  std::vector<NextFault> nextFaults_;
  std::optional<std::uint64_t> spaceLeft_;
  bool syncsFail_ = false;
  std::uint64_t nextInode_ = 1;
  std::map<std::string, std::uint64_t> names_;    // absolute path -> inode, as now
  std::map<std::uint64_t, std::uint64_t> sizes_;  // inode -> size, as now
  std::map<int, std::uint64_t> handles_;          // open handle -> inode
  std::map<int, OpenMode> modes_;
  std::map<int, std::uint64_t> positions_;  // readWrite handle -> file position
};

}  // namespace platform
