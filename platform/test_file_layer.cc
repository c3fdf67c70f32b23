/*
 * Passes a program's file operations to the host, records those that change files or names, can
 * make chosen ones fail, and works out what the disk could hold had the power gone at a given
 * point. A recorded operation asks begin for a fault, does its work and appends a FileOp to ops_,
 * while names_, sizes_ and handles_ tie paths and open handles to the numbers used as inodes.
 * afterPowerCut replays ops_ from the start, keeping what the program sees apart from what is
 * durable, and never touches the host. materialize then turns such a state into real files.
 */
#include "platform/test_file_layer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/fd_io.h"
#include "platform/files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The unit in which the end of a write is torn: afterCut damages a write only within the last
// 512-byte sector it reaches.
constexpr std::uint64_t kSector = 512;
constexpr std::size_t kLargestAdopted = std::size_t{64} << 20;

// Gives a path the one spelling used as key in names_ and in the record. The normalising is by
// text alone, so symbolic links are not resolved: with the working directory /w, "a/../b/" becomes
// "/w/b". The loop stops at one character so that "/" survives.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  std::string p = fs::absolute(fs::path(path), ec).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') {
    p.pop_back();
  }
  return p;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string baseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// Always returns false, so a caller can return it or assign it to its ok flag. err must not be
// null; errnum may be.
bool failWith(std::string* err, int* errnum, const std::string& what, const std::string& path,
              int number) {
  *err = what + " " + path + ": " + errorText(number);
  if (errnum != nullptr) {
    *errnum = number;
  }
  return false;
}

// A fixed scrambling of two numbers, with no state or clock behind it: the same variant and inode
// give the same cut on each run, while the files of one cut are damaged at different places.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  std::uint64_t x = a * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  return x ^ (x >> 29);
}

// The replay of the record that afterPowerCut works on.
struct Pending {
  bool isTruncate = false;
  // For a write the position of data; for a truncate the new length of the file.
  std::uint64_t offset = 0;
  std::string data;
};
// One file's content during the replay: durable is what a cut cannot take away, pending the
// changes since the last sync, in the order they were made.
struct Node {
  std::string durable;
  std::vector<Pending> pending;
};
// What a name stands for. Directories carry inode 0 and are found by path in dirs; files are found
// by inode in nodes, so a rename moves only the entry.
struct Entry {
  bool isDir = false;
  std::uint64_t inode = 0;
};
using Entries = std::map<std::string, Entry>;
// The names in one directory as the program sees them and as the disk has them. They part at a
// create, rename, unlink or mkdir and meet again when the directory is synced.
struct Dir {
  Entries current;
  Entries durable;
};

// Both kinds of change may lengthen the image, and the gap reads as zeros: a 3-byte write at 6
// into a 4-byte image gives 9 bytes, with bytes 4 and 5 zero.
void applyTo(std::string& image, const Pending& p) {
  if (p.isTruncate) {
    image.resize(p.offset, '\0');
    return;
  }
  const std::uint64_t end = p.offset + p.data.size();
  if (image.size() < end) {
    image.resize(end, '\0');
  }
  std::copy(p.data.begin(), p.data.end(), image.begin() + static_cast<std::ptrdiff_t>(p.offset));
}

// Builds the content one file has after the cut from its durable bytes and some of its pending
// changes. dropUnsynced keeps none of these, keepPrefix the first bytes of them in order,
// tearLastSector all of them except part of the last write's final sector.
std::string afterCut(const Node& node, CutMode mode, std::uint32_t variant, std::uint64_t inode) {
  std::string image = node.durable;
  const std::vector<Pending>& pending = node.pending;
  if (mode == CutMode::dropUnsynced || pending.empty()) {
    return image;
  }
  if (mode == CutMode::keepPrefix) {
    // Only written bytes are counted; a truncate has no data and costs nothing. With writes of 10
    // and 6 bytes the total is 16, and variant 0 keeps 8, variant 1 keeps 15 and variant 2 keeps
    // 1.
    std::uint64_t total = 0;
    for (const Pending& p : pending) {
      total += p.data.size();
    }
    std::uint64_t keep = 0;
    switch (variant) {
    case 0:
      keep = total / 2;
      break;
    case 1:
      keep = total > 0 ? total - 1 : 0;
      break;
    case 2:
      keep = std::min<std::uint64_t>(total, 1);
      break;
    default:
      // The + 1 lets the result reach total, so keeping everything is possible too, and it avoids
      // a division by zero when only truncates are pending.
      keep = mix(variant, inode) % (total + 1);
      break;
    }
    for (const Pending& p : pending) {
      // A truncate takes effect if all the writes before it were kept whole, since the loop ends
      // at the first write that is cut short.
      if (p.isTruncate) {
        applyTo(image, p);
        continue;
      }
      const std::uint64_t take = std::min<std::uint64_t>(keep, p.data.size());
      Pending part{false, p.offset, p.data.substr(0, take)};
      if (take > 0) {
        applyTo(image, part);
      }
      keep -= take;
      // Nothing after a shortened write may appear, or the result would no longer be a prefix.
      // With 8 bytes to keep and writes of 10 and 6, the first gives 8 and the second is never
      // reached.
      if (take < p.data.size()) {
        break;
      }
    }
    return image;
  }
  // tearLastSector
  std::size_t last = pending.size();
  // Looks backwards for the last change that carries data; i-- > 0 tests before decrementing, so
  // the unsigned index ends at 0 without wrapping.
  for (std::size_t i = pending.size(); i-- > 0;) {
    if (!pending[i].isTruncate && !pending[i].data.empty()) {
      last = i;
      break;
    }
  }
  // Only truncates or empty writes are pending: there is no sector to tear, so all of them are
  // applied.
  if (last == pending.size()) {
    for (const Pending& p : pending) {
      applyTo(image, p);
    }
    return image;
  }
  for (std::size_t i = 0; i < last; ++i) {
    applyTo(image, pending[i]);
  }
  const Pending& w = pending[last];
  const std::uint64_t end = w.offset + w.data.size();
  // Start of the sector holding the write's last byte, but not before the write itself. A write of
  // 600 bytes at 500 ends at 1100, and 1099 / 512 * 512 gives 1024. end - 1 keeps a write that
  // ends exactly on a boundary in its own last sector.
  const std::uint64_t from = std::max(w.offset, (end - 1) / kSector * kSector);
  std::uint64_t tear = from;
  // Variants go in pairs: variant / 2 chooses where the tear is, variant % 2 what fills the lost
  // part. From 1024 to 1100, variants 0 and 1 tear at 1062, 2 and 3 at 1025. tear stays below end
  // in each case, so at least one byte is lost.
  switch (variant / 2) {
  case 0:
    tear = from + (end - from) / 2;
    break;
  case 1:
    tear = std::min(end - 1, from + 1);
    break;
  default:
    tear = from + mix(variant, inode) % (end - from);
    break;
  }
  // Taken after the earlier changes and before this write, because it separates bytes that had an
  // old value from bytes that are new to the file.
  const std::uint64_t oldSize = image.size();
  applyTo(image, Pending{false, w.offset, w.data.substr(0, tear - w.offset)});
  if (image.size() < end) {
    image.resize(end, '\0');
  }
  // The file gets its full new length, but the lost bytes below the old size keep their old value
  // and only those beyond it are filled. With a tear at 1062 and an old size of 1080, bytes 1062
  // to 1079 stay old and 1080 to 1099 are filled. The odd variants' filler lies between 0x80 and
  // 0xBF, so it is never zero.
  for (std::uint64_t at = std::max(tear, oldSize); at < end; ++at) {
    image[at] = variant % 2 == 0 ? '\0' : static_cast<char>(0xA5 ^ (at & 0x3F));
  }
  // What follows the torn write can only be truncates and empty writes, and they still take
  // effect: a later truncate may cut the damaged part off again.
  for (std::size_t i = last + 1; i < pending.size(); ++i) {
    applyTo(image, pending[i]);
  }
  return image;
}

}  // namespace

// One line of text for an operation, such as "write 5 bytes at 10 of /r/a". For a truncate offset
// is the new length, and a failed operation has its error text added at the end.
std::string describeOp(const FileOp& op) {
  std::string text;
  switch (op.kind) {
  case FileOp::Kind::adopt:
    text = "adopt " + op.path;
    break;
  case FileOp::Kind::create:
    text = "create " + op.path;
    break;
  case FileOp::Kind::open:
    text = "open " + op.path;
    break;
  case FileOp::Kind::write:
    text = "write " + std::to_string(op.data.size()) + " bytes at " + std::to_string(op.offset) +
           " of " + op.path;
    break;
  case FileOp::Kind::truncate:
    text = "truncate " + op.path + " to " + std::to_string(op.offset);
    break;
  case FileOp::Kind::sync:
    text = "sync " + op.path;
    break;
  case FileOp::Kind::close:
    text = "close " + op.path;
    break;
  case FileOp::Kind::syncDirectory:
    text = "sync directory " + op.path;
    break;
  case FileOp::Kind::rename:
    text = "rename " + op.path + " to " + op.to;
    break;
  case FileOp::Kind::unlink:
    text = "unlink " + op.path;
    break;
  case FileOp::Kind::makeDirectory:
    text = "mkdir " + op.path;
    break;
  }
  if (!op.ok) {
    text += " (failed: " + errorText(op.errnum) + ")";
  }
  return text;
}

const char* cutModeName(CutMode mode) {
  switch (mode) {
  case CutMode::dropUnsynced:
    return "drop";
  case CutMode::keepPrefix:
    return "prefix";
  case CutMode::tearLastSector:
    return "torn";
  }
  // Reached only by a value that is none of the modes above.
  return "?";
}

// The tree is adopted before any operation runs, so the files already there stand at the head of
// the record with their content and count as durable in the replay.
TestFileLayer::TestFileLayer(const std::string& root) : root_(absolutePath(root)) {
  adoptTree(root_);
}

// Closes the handles the program left open; close() takes its handle out of handles_, so none of
// those is closed a second time here.
TestFileLayer::~TestFileLayer() {
  for (auto& [handle, inode] : handles_) {
    closeQuietly(handle);
  }
}

// Records a directory before what is in it and then descends. lstat does not follow symbolic
// links, so a link is neither a directory nor a regular file here and is passed over, which also
// keeps a link to a parent from causing endless recursion.
void TestFileLayer::adoptTree(const std::string& dir) {
  std::vector<std::string> names;
  std::string err;
  if (!listDirectory(dir, &names, &err)) {
    return;
  }
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      FileOp op;
      op.kind = FileOp::Kind::adopt;
      op.path = path;
      record(std::move(op));
      adoptTree(path);
    } else if (S_ISREG(st.st_mode)) {
      (void)inodeOf(path);
    }
  }
}

// Gives the number of the regular file at an absolute path, or 0 when there is none. A file not
// met before is adopted with its present content, which appends to ops_ and moves the index of the
// next operation. Callers therefore use it before begin, and before the host changes the file.
std::uint64_t TestFileLayer::inodeOf(const std::string& path) {
  auto it = names_.find(path);
  if (it != names_.end()) {
    return it->second;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return 0;
  }
  FileOp op;
  op.kind = FileOp::Kind::adopt;
  op.path = path;
  op.inode = nextInode_++;
  std::string err;
  (void)readWholeFile(path, kLargestAdopted, &op.data, &err);
  names_[path] = op.inode;
  sizes_[op.inode] = op.data.size();
  return record(std::move(op)).inode;
}

// The index is a position in ops_, adopted files included. The fault stays set after use, and a
// second call for the same index replaces it.
void TestFileLayer::failOperation(std::size_t index, int errnum, std::size_t bytesKept) {
  faults_[index] = Fault{errnum, bytesKept};
}

// Queues a fault that is used once, by the first operation of this kind whose absolute path
// contains name. open() asks as Kind::open even when it ends up recorded as a create,
// createTemporary asks with the path it was given, and rename with its source.
void TestFileLayer::failNext(FileOp::Kind kind, const std::string& name, int errnum,
                             std::size_t bytesKept) {
  nextFaults_.push_back(NextFault{kind, name, Fault{errnum, bytesKept}});
}

// Returns the fault for the operation about to run, or an empty one. The index equals the place
// the operation takes in ops_, so nothing may be recorded between this call and its own record.
TestFileLayer::Fault TestFileLayer::begin(FileOp::Kind kind, const std::string& path) {
  const std::size_t index = ops_.size();
  // Called before the faults are looked up, so the callback can still set one for this very
  // operation.
  if (beforeOperation) {
    beforeOperation(index);
  }
  for (auto it = nextFaults_.begin(); it != nextFaults_.end(); ++it) {
    if (it->kind == kind && path.find(it->name) != std::string::npos) {
      // Copied first, because the erase destroys the element. A queued fault goes before one set
      // by index, which then stays in faults_.
      const Fault fault = it->fault;
      nextFaults_.erase(it);
      return fault;
    }
  }
  auto it = faults_.find(index);
  return it == faults_.end() ? Fault{} : it->second;
}

FileOp& TestFileLayer::record(FileOp op) {
  ops_.push_back(std::move(op));
  return ops_.back();
}

// True means no fault is set and the operation may go on; false means err and errnum are filled.
// Callers put it before the host call with &&, so a fault keeps the host from being touched.
bool TestFileLayer::injected(const Fault& fault, const std::string& what, const std::string& path,
                             std::string* err, int* errnum) {
  return fault.errnum == 0 || failWith(err, errnum, what, path, fault.errnum);
}

// How many of size bytes fit when space is limited. Only growth past the recorded size costs
// space, so overwriting is free. With a size of 100 and 20 bytes left, a write of 50 at 90 may
// reach 120 and gets 30 bytes; one at 130 gets none.
std::size_t TestFileLayer::roomFor(std::uint64_t inode, std::uint64_t offset,
                                   std::size_t size) const {
  if (!spaceLeft_) {
    return size;
  }
  auto it = sizes_.find(inode);
  const std::uint64_t now = it == sizes_.end() ? 0 : it->second;
  const std::uint64_t end = offset + size;
  if (end <= now + *spaceLeft_) {
    return size;
  }
  const std::uint64_t limit = now + *spaceLeft_;
  return limit > offset ? static_cast<std::size_t>(limit - offset) : 0;
}

// Charges growth to the space left. A new end within the recorded size changes nothing, and the
// min keeps the unsigned counter from wrapping below zero.
void TestFileLayer::grew(std::uint64_t inode, std::uint64_t newSize) {
  std::uint64_t& now = sizes_[inode];
  if (newSize > now) {
    if (spaceLeft_) {
      *spaceLeft_ -= std::min(*spaceLeft_, newSize - now);
    }
    now = newSize;
  }
}

bool TestFileLayer::open(const std::string& path, OpenMode mode, bool create, LayerFile* file,
                         bool* created, std::string* err, int* errnum) {
  const std::string abs = absolutePath(path);
  // Comes before the host's open, so an existing file is recorded with the content it had until
  // now.
  const std::uint64_t known = inodeOf(abs);
  const Fault fault = begin(FileOp::Kind::open, abs);
  FileOp op;
  op.kind = FileOp::Kind::open;
  op.path = abs;
  *created = false;
  if (!injected(fault, "Cannot open", path, err, errnum) ||
      !hostFileLayer().open(path, mode, create, file, created, err, errnum)) {
    op.ok = false;
    op.errnum = errnum != nullptr ? *errnum : fault.errnum;
    record(std::move(op));
    return false;
  }
  // A created file gets a fresh number even if its path had one, so its content is not mixed up
  // with that of an earlier file of the same name.
  if (*created || known == 0) {
    op.kind = FileOp::Kind::create;
    op.inode = nextInode_++;
    names_[abs] = op.inode;
    sizes_[op.inode] = 0;
  } else {
    op.inode = known;
  }
  // No position is stored here: positions_ yields 0 the first time a handle is looked up.
  handles_[file->handle] = op.inode;
  modes_[file->handle] = mode;
  record(std::move(op));
  return true;
}

bool TestFileLayer::createTemporary(const std::string& path, LayerFile* file, std::string* err,
                                    int* errnum) {
  const Fault fault = begin(FileOp::Kind::create, absolutePath(path));
  if (!injected(fault, "Cannot create a temporary file for", path, err, errnum) ||
      !hostFileLayer().createTemporary(path, file, err, errnum)) {
    FileOp op;
    op.kind = FileOp::Kind::create;
    // No file exists after a failure, so the record shows the requested path with a pattern in
    // place of the host's choice of name.
    op.path = absolutePath(path) + ".XXXXXX";
    op.ok = false;
    op.errnum = fault.errnum != 0 ? fault.errnum : (errnum != nullptr ? *errnum : EIO);
    record(std::move(op));
    return false;
  }
  FileOp op;
  op.kind = FileOp::Kind::create;
  op.path = absolutePath(file->path);
  op.inode = nextInode_++;
  names_[op.path] = op.inode;
  sizes_[op.inode] = 0;
  handles_[file->handle] = op.inode;
  modes_[file->handle] = OpenMode::readWrite;
  positions_[file->handle] = 0;
  record(std::move(op));
  return true;
}

// Common path of write and pwrite. It settles the offset first, so that each write is recorded
// with a definite position the replay can use, and then lets through as many bytes as the space
// and the fault allow.
bool TestFileLayer::doWrite(LayerFile& file, bool positioned, std::uint64_t offset,
                            std::string_view data, std::size_t* written, std::string* err,
                            int* errnum) {
  *written = 0;
  const Fault fault = begin(FileOp::Kind::write, absolutePath(file.path));
  const std::uint64_t inode = handles_.count(file.handle) != 0 ? handles_[file.handle] : 0;
  const bool append = !positioned && modes_[file.handle] == OpenMode::append;
  if (append) {
    // An append goes to the present end of the file, which the host is asked for because it may
    // have moved since this handle last wrote.
    std::uint64_t now = 0;
    std::string ignored;
    (void)hostFileLayer().size(file, &now, &ignored);
    offset = now;
  } else if (!positioned) {
    offset = positions_[file.handle];
  }
  std::size_t take = roomFor(inode, offset, data.size());
  int failure = take < data.size() ? ENOSPC : 0;
  // A fault's error replaces ENOSPC, but its bytes still have to fit. With 100 bytes to write,
  // room for 60 and a fault that keeps 10, 10 are written and the fault's error is reported.
  if (fault.errnum != 0) {
    take = std::min(take, fault.bytesKept);
    failure = fault.errnum;
  }
  bool ok = true;
  if (take > 0) {
    ok = hostFileLayer().pwrite(file, offset, data.substr(0, take), written, err, errnum);
  }
  // A positioned write leaves the handle's own position where it was.
  if (append || !positioned) {
    positions_[file.handle] = offset + *written;
  }
  grew(inode, offset + *written);
  FileOp op;
  op.kind = FileOp::Kind::write;
  op.path = absolutePath(file.path);
  op.inode = inode;
  op.offset = offset;
  // Only the bytes that reached the host are recorded, even when the write fails, since the replay
  // applies the data of failed writes too.
  op.data = std::string(data.substr(0, *written));
  // If the host itself failed, its message and number are kept.
  if (ok && failure != 0) {
    ok = failWith(err, errnum, "Cannot write", file.path, failure);
  }
  op.ok = ok;
  op.errnum = ok ? 0 : (errnum != nullptr ? *errnum : failure);
  record(std::move(op));
  return ok;
}

// The 0 is only a filler: doWrite replaces it with the end of the file or the handle's position.
bool TestFileLayer::write(LayerFile& file, std::string_view data, std::size_t* written,
                          std::string* err, int* errnum) {
  return doWrite(file, false, 0, data, written, err, errnum);
}

bool TestFileLayer::pwrite(LayerFile& file, std::uint64_t offset, std::string_view data,
                           std::size_t* written, std::string* err, int* errnum) {
  return doWrite(file, true, offset, data, written, err, errnum);
}

// Reads go straight to the host, are not recorded and meet no faults. They see unsynced data, as a
// running program would.
bool TestFileLayer::pread(LayerFile& file, std::uint64_t offset, std::size_t size,
                          std::string* data, std::string* err, int* errnum) {
  return hostFileLayer().pread(file, offset, size, data, err, errnum);
}

bool TestFileLayer::size(LayerFile& file, std::uint64_t* bytes, std::string* err, int* errnum) {
  return hostFileLayer().size(file, bytes, err, errnum);
}

// Shortening a file gives the difference back to the space left; lengthening it this way takes
// nothing. A failure leaves the recorded size as it was.
bool TestFileLayer::truncate(LayerFile& file, std::uint64_t bytes, std::string* err, int* errnum) {
  const Fault fault = begin(FileOp::Kind::truncate, absolutePath(file.path));
  FileOp op;
  op.kind = FileOp::Kind::truncate;
  op.path = absolutePath(file.path);
  op.inode = handles_[file.handle];
  op.offset = bytes;
  op.ok = injected(fault, "Cannot cut", file.path, err, errnum) &&
          hostFileLayer().truncate(file, bytes, err, errnum);
  if (op.ok) {
    std::uint64_t& now = sizes_[op.inode];
    if (bytes < now && spaceLeft_) {
      *spaceLeft_ += now - bytes;
    }
    now = bytes;
  } else {
    op.errnum = fault.errnum != 0 ? fault.errnum : (errnum != nullptr ? *errnum : EIO);
  }
  record(std::move(op));
  return op.ok;
}

// Only the record is made; the replay is where pending changes become durable. kind makes no
// difference, and a fault's own error goes before the EIO of syncsFail_.
bool TestFileLayer::sync(LayerFile& file, SyncKind kind, std::string* err, int* errnum) {
  (void)kind;
  const Fault fault = begin(FileOp::Kind::sync, absolutePath(file.path));
  FileOp op;
  op.kind = FileOp::Kind::sync;
  op.path = absolutePath(file.path);
  op.inode = handles_[file.handle];
  // No sync of the host: what is on the disk is the model's business, and the
  // crash tests run thousands of these.
  const int failure = fault.errnum != 0 ? fault.errnum : (syncsFail_ ? EIO : 0);
  op.ok = failure == 0 || failWith(err, errnum, "Cannot write", file.path, failure);
  op.errnum = failure;
  record(std::move(op));
  return op.ok;
}

bool TestFileLayer::close(LayerFile& file, std::string* err, int* errnum) {
  const Fault fault = begin(FileOp::Kind::close, absolutePath(file.path));
  FileOp op;
  op.kind = FileOp::Kind::close;
  op.path = absolutePath(file.path);
  op.inode = handles_[file.handle];
  // Forgotten before the host closes it: the system may give the same number to the next file
  // opened, which must not inherit this one's inode, mode or position.
  handles_.erase(file.handle);
  modes_.erase(file.handle);
  positions_.erase(file.handle);
  // The host's close runs even when a fault is set, so that an injected failure does not leave the
  // handle open. The fault is reported afterwards, and only if the host had no error of its own.
  const bool closed = hostFileLayer().close(file, err, errnum);
  op.ok = closed && injected(fault, "Cannot write", file.path, err, errnum);
  op.errnum = op.ok ? 0 : (fault.errnum != 0 ? fault.errnum : EIO);
  record(std::move(op));
  return op.ok;
}

bool TestFileLayer::nameLost(const LayerFile& file) {
  return hostFileLayer().nameLost(file);
}

bool TestFileLayer::syncDirectory(const std::string& dir, std::string* err, int* errnum) {
  const Fault fault = begin(FileOp::Kind::syncDirectory, absolutePath(dir));
  FileOp op;
  op.kind = FileOp::Kind::syncDirectory;
  op.path = absolutePath(dir);
  const int failure = fault.errnum != 0 ? fault.errnum : (syncsFail_ ? EIO : 0);
  op.ok = failure == 0 || failWith(err, errnum, "Cannot sync the directory", dir, failure);
  // The host is not asked to sync, so a missing directory has to be noticed here.
  if (op.ok && !directoryExists(dir)) {
    op.ok = failWith(err, errnum, "Cannot sync the directory", dir, ENOENT);
  }
  op.errnum = op.ok ? 0 : (failure != 0 ? failure : ENOENT);
  record(std::move(op));
  return op.ok;
}

bool TestFileLayer::rename(const std::string& from, const std::string& to, std::string* err,
                           int* errnum) {
  FileOp op;
  op.kind = FileOp::Kind::rename;
  op.path = absolutePath(from);
  op.to = absolutePath(to);
  // Both files are looked up while they still have their old names; after the rename the replaced
  // one could no longer be adopted. A directory gives 0 and has no entry in names_.
  const std::uint64_t moved = inodeOf(op.path);
  const std::uint64_t replaced = inodeOf(op.to);
  const Fault fault = begin(FileOp::Kind::rename, op.path);
  op.inode = moved;
  op.ok = injected(fault, "Cannot rename " + from + " to", to, err, errnum) &&
          hostFileLayer().rename(from, to, err, errnum);
  if (op.ok) {
    // The replaced file's space is returned, unless both paths name the same file, which loses
    // nothing.
    if (replaced != 0 && replaced != moved) {
      names_.erase(op.to);
      if (spaceLeft_) {
        *spaceLeft_ += sizes_[replaced];
      }
    }
    // The old name goes before the new one is set: if the two paths are equal, the other order
    // would drop the file from names_.
    names_.erase(op.path);
    if (moved != 0) {
      names_[op.to] = moved;
    }
  } else {
    op.errnum = fault.errnum != 0 ? fault.errnum : (errnum != nullptr ? *errnum : EIO);
  }
  record(std::move(op));
  return op.ok;
}

// The number is fetched first, as the host can no longer look the file up once it is gone. Only
// the name is forgotten: handles_ keeps the number, so writes through a handle still open are
// recorded under the same file.
bool TestFileLayer::unlink(const std::string& path, std::string* err, int* errnum) {
  FileOp op;
  op.kind = FileOp::Kind::unlink;
  op.path = absolutePath(path);
  op.inode = inodeOf(op.path);
  const Fault fault = begin(FileOp::Kind::unlink, op.path);
  op.ok = injected(fault, "Cannot delete", path, err, errnum) &&
          hostFileLayer().unlink(path, err, errnum);
  if (op.ok) {
    names_.erase(op.path);
    if (spaceLeft_ && op.inode != 0) {
      *spaceLeft_ += sizes_[op.inode];
    }
  } else {
    op.errnum = fault.errnum != 0 ? fault.errnum : (errnum != nullptr ? *errnum : EIO);
  }
  record(std::move(op));
  return op.ok;
}

bool TestFileLayer::makeDirectory(const std::string& path, std::string* err, int* errnum) {
  const Fault fault = begin(FileOp::Kind::makeDirectory, absolutePath(path));
  FileOp op;
  op.kind = FileOp::Kind::makeDirectory;
  op.path = absolutePath(path);
  op.ok = injected(fault, "Cannot create", path, err, errnum) &&
          hostFileLayer().makeDirectory(path, err, errnum);
  if (!op.ok) {
    op.errnum = fault.errnum != 0 ? fault.errnum : (errnum != nullptr ? *errnum : EIO);
  }
  record(std::move(op));
  return op.ok;
}

// Replays the operations before cut.beforeOp and returns the files and directories that would be
// found afterwards. A file shows up only if its name is durable in its directory, and its content
// then depends on its own syncs and the cut's mode.
DiskState TestFileLayer::afterPowerCut(const PowerCut& cut) const {
  std::map<std::uint64_t, Node> nodes;
  std::map<std::string, Dir> dirs;
  // The character after the prefix must be a slash, or with the root /tmp/r the path /tmp/rx/a
  // would count as inside.
  const auto under = [this](const std::string& p) {
    return p == root_ || (p.size() > root_.size() && p.compare(0, root_.size(), root_) == 0 &&
                          p[root_.size()] == '/');
  };
  // A directory met for the first time was there before: on the disk.
  std::function<Dir&(const std::string&)> dirAt = [&](const std::string& path) -> Dir& {
    auto it = dirs.find(path);
    if (it != dirs.end()) {
      return it->second;
    }
    dirs[path] = Dir{};
    // Goes up to the root, entering each directory in its parent as both current and durable;
    // without those entries walk would never reach it.
    if (path != root_) {
      Dir& parent = dirAt(directoryOf(path));
      parent.current[baseName(path)] = Entry{true, 0};
      parent.durable[baseName(path)] = Entry{true, 0};
    }
    return dirs[path];
  };
  // A beforeOp past the end means a cut after the whole record. The loop below takes in adopted
  // files directly behind the cut: with beforeOp 5 and only operation 5 an adoption, end becomes
  // 6.
  std::size_t end = std::min(cut.beforeOp, ops_.size());
  // What was found on the host was there before the cut, whenever it was found.
  while (end < ops_.size() && ops_[end].kind == FileOp::Kind::adopt) {
    ++end;
  }
  for (std::size_t i = 0; i < end; ++i) {
    const FileOp& op = ops_[i];
    // Paths outside the root are no part of the result. The root has no parent to hold an entry
    // for it, so the one thing that matters for it is a sync of its names.
    if (!under(op.path) || op.path == root_) {
      if (op.kind == FileOp::Kind::syncDirectory && op.ok && op.path == root_) {
        Dir& d = dirAt(root_);
        d.durable = d.current;
      }
      continue;
    }
    switch (op.kind) {
    case FileOp::Kind::adopt: {
      if (op.inode == 0) {
        (void)dirAt(op.path);
        break;
      }
      Dir& d = dirAt(directoryOf(op.path));
      nodes[op.inode].durable = op.data;
      d.current[baseName(op.path)] = Entry{false, op.inode};
      d.durable[baseName(op.path)] = Entry{false, op.inode};
      break;
    }
    case FileOp::Kind::create:
      if (op.ok) {
        nodes[op.inode] = Node{};
        // The name is entered only as current, so the new file vanishes in a cut until its
        // directory is synced, even if its content was synced.
        dirAt(directoryOf(op.path)).current[baseName(op.path)] = Entry{false, op.inode};
      }
      break;
    case FileOp::Kind::write:
      // ok is not asked for: a failed write may have put some bytes into the file, and data holds
      // just those.
      if (!op.data.empty() && nodes.count(op.inode) != 0) {
        nodes[op.inode].pending.push_back(Pending{false, op.offset, op.data});
      }
      break;
    case FileOp::Kind::truncate:
      if (op.ok && nodes.count(op.inode) != 0) {
        nodes[op.inode].pending.push_back(Pending{true, op.offset, {}});
      }
      break;
    case FileOp::Kind::sync:
      if (nodes.count(op.inode) != 0) {
        Node& n = nodes[op.inode];
        if (op.ok) {
          for (const Pending& p : n.pending) {
            applyTo(n.durable, p);
          }
        }
        // After a failed sync the host may have marked the data clean: it is
        // lost for good, whatever a later sync says.
        n.pending.clear();
      }
      break;
    case FileOp::Kind::syncDirectory:
      // All names of the directory become durable at once, but not the content of the files: a
      // name can survive whose file is still empty.
      if (op.ok) {
        Dir& d = dirAt(op.path);
        d.durable = d.current;
      }
      break;
    case FileOp::Kind::rename:
      if (op.ok) {
        // This reference stays valid while dirAt below adds directories, since inserting into a
        // std::map moves no elements.
        Dir& from = dirAt(directoryOf(op.path));
        auto it = from.current.find(baseName(op.path));
        if (it != from.current.end()) {
          // Copied before the erase destroys it. Within one directory both changes wait for the
          // same sync, so a cut shows either the old name or the new one; across two directories
          // the file may appear under both names or neither, depending on which was synced.
          const Entry moved = it->second;
          from.current.erase(it);
          if (under(op.to)) {
            dirAt(directoryOf(op.to)).current[baseName(op.to)] = moved;
          }
        }
      }
      break;
    case FileOp::Kind::unlink:
      if (op.ok) {
        // The durable entry remains, so the deleted file comes back in a cut until its directory
        // is synced.
        dirAt(directoryOf(op.path)).current.erase(baseName(op.path));
      }
      break;
    case FileOp::Kind::makeDirectory:
      if (op.ok) {
        Dir& parent = dirAt(directoryOf(op.path));
        // Starts empty, whatever an earlier directory at this path held; as with a file, its own
        // name needs a sync of the parent.
        dirs[op.path] = Dir{};
        parent.current[baseName(op.path)] = Entry{true, 0};
      }
      break;
    // Neither changes the disk's state; in particular, closing a file makes nothing durable.
    case FileOp::Kind::open:
    case FileOp::Kind::close:
      break;
    }
  }
  DiskState state;
  // A std::function, so that the lambda can call itself by name. path is the key into dirs, rel
  // the same place relative to the root; directories are marked in the result by a trailing slash.
  std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& path,
                                                                         const std::string& rel) {
    auto it = dirs.find(path);
    if (it == dirs.end()) {
      return;
    }
    for (const auto& [name, entry] : it->second.durable) {
      if (entry.isDir) {
        state[rel + name + "/"] = "";
        walk(path + "/" + name, rel + name + "/");
      } else {
        state[rel + name] = afterCut(nodes[entry.inode], cut.mode, cut.variant, entry.inode);
      }
    }
  };
  walk(root_, "");
  return state;
}

// Replaces dir and everything in it, so it must not name a directory whose content is still
// needed. Nothing done here enters ops_.
bool TestFileLayer::materialize(const DiskState& state, const std::string& dir, std::string* err) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) {
    *err = "Cannot create " + dir + ": " + ec.message();
    return false;
  }
  for (const auto& [rel, content] : state) {
    const std::string path = dir + "/" + rel;
    if (!rel.empty() && rel.back() == '/') {
      fs::create_directories(path, ec);
      if (ec) {
        *err = "Cannot create " + path + ": " + ec.message();
        return false;
      }
      continue;
    }
    // Straight to the host: this rebuilds a disk, it is not a write of a program.
    LayerFile file;
    bool created = false;
    std::size_t written = 0;
    // The directory was emptied above, so appending starts at offset 0. The first step that fails
    // ends the chain, and its message is left in err.
    if (!hostFileLayer().open(path, OpenMode::append, true, &file, &created, err) ||
        !hostFileLayer().write(file, content, &written, err) || !hostFileLayer().close(file, err)) {
      return false;
    }
  }
  return true;
}

}  // namespace platform
