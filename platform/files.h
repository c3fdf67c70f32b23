// Files of the programs on the host file system. Every write goes through the
// file layer (file_layer.h). Writes that must survive a power cut reach the disk
// before these functions return: appends and record writes are synced,
// whole-file replacements go through a temporary file, a rename and a sync of
// the directory, and every new name is synced into its directory.
// Every function that can fail fills err with one displayable line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_layer.h"

namespace platform {

// Reads the regular file path whole. Anything else (a FIFO, a device such as
// /dev/zero, a directory) and a file of more than maxBytes are refused with a
// message, so that no name in the working directory can stall or swell the program.
[[nodiscard]] bool readWholeFile(const std::string& path, std::size_t maxBytes, std::string* data,
                                 std::string* err);
// Replaces (or creates) path so that a crash leaves either the old or the new file.
[[nodiscard]] bool replaceFileAtomically(const std::string& path, std::string_view data,
                                         std::string* err);
// Removes the temporary files that a replaceFileAtomically of path left behind
// when the program was killed between writing and renaming (path + ".XXXXXX").
// False (with err naming the first one) when one cannot be removed.
[[nodiscard]] bool removeStaleReplacements(const std::string& path, std::string* err);
// Appends data to path (created when missing) and syncs it to the disk. On a
// failure the file is cut back to its former length.
[[nodiscard]] bool appendFileDurably(const std::string& path, std::string_view data,
                                     std::string* err);
// Writes data at byte offset of path (created when missing) and syncs it.
[[nodiscard]] bool writeAtDurably(const std::string& path, std::uint64_t offset,
                                  std::string_view data, std::string* err);
// Cuts the existing file path to size bytes and syncs it.
[[nodiscard]] bool truncateFileDurably(const std::string& path, std::uint64_t size,
                                       std::string* err);
[[nodiscard]] bool fileSize(const std::string& path, std::uint64_t* size, std::string* err);
bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);
// Names of the entries of dir (not "." and ".."), sorted.
[[nodiscard]] bool listDirectory(const std::string& dir, std::vector<std::string>* names,
                                 std::string* err);
// Creates dir and any missing parents, each synced into its parent.
[[nodiscard]] bool makeDirectories(const std::string& dir, std::string* err);
// Deletes path; the directory is synced.
[[nodiscard]] bool removeFile(const std::string& path, std::string* err);
// Renames from to to; the directories are synced.
[[nodiscard]] bool renameFile(const std::string& from, const std::string& to, std::string* err);
// True when a file can be created in dir.
bool directoryWritable(const std::string& dir);
std::string currentDirectory();

// Turns a path typed by the operator into a host path: "\" and "/" both separate,
// "X:" goes through the drive link ~/.vx3/drives/X:, each existing component is
// matched without regard to case, a missing one is kept as typed. A relative path
// is relative to the current directory. False (with err) for a drive that has no
// mapping.
[[nodiscard]] bool resolveOperatorPath(std::string_view typed, std::string* hostPath,
                                       std::string* err);

// A file kept open for appending for a whole run (the exchange log). What is
// appended is in the kernel when appendToFile returns, so a crash of the program
// loses none of it; syncAppendFile puts it on the disk.
using AppendFile = LayerFile;
// Opens path for appending, created when missing (a new file's directory entry
// is synced at once).
[[nodiscard]] bool openAppendFile(const std::string& path, AppendFile* file, std::string* err);
// Appends as much of data as the file takes; *written tells how much that was
// (part of it on a full disk), and false comes with the reason.
[[nodiscard]] bool appendToFile(AppendFile& file, std::string_view data, std::size_t* written,
                                std::string* err);
// Waits until what was appended is on the disk.
[[nodiscard]] bool syncAppendFile(AppendFile& file, std::string* err);
// True when the name of the file no longer leads to the open file (it was
// removed, or replaced by another file).
bool appendFileLost(const AppendFile& file);
// The last bytes of what the file holds (read back from the open file, also
// after its name is gone).
[[nodiscard]] bool readAppendFileTail(AppendFile& file, std::uint64_t bytes, std::string* data,
                                      std::string* err);
void closeAppendFile(AppendFile& file);

}  // namespace platform
