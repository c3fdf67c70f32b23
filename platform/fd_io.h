// Reading and writing whole buffers on POSIX descriptors. Interrupted calls
// (EINTR) and short transfers are retried here, once for the whole backend, so
// the serial port, the printer and the files never see them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Writes all of data to fd. A non-blocking descriptor that is full is waited on
// for up to timeoutMs (then the write fails with ETIMEDOUT). Returns 0 or the
// errno of the failure; *written tells how much went out before it.
int writeAll(int fd, std::string_view data, std::size_t* written = nullptr, int timeoutMs = 5000);
// Writes all of data at offset with pwrite; 0 or the errno of the failure.
int pwriteAll(int fd, std::string_view data, std::uint64_t offset);
// Reads from the position of fd and appends to data until the end of the file or
// until data holds limit bytes; 0 or the errno of the failure.
int readUpTo(int fd, std::size_t limit, std::string* data);
// Reads up to size bytes at offset (fewer at the end of the file) into data.
int preadUpTo(int fd, std::uint64_t offset, std::size_t size, std::string* data);
// close() that keeps errno out of the caller's way.
void closeQuietly(int fd);
// The text of an errno value, for messages.
std::string errorText(int errnum);
// what, a colon and the text of errno now: "open COM1: No such file or directory".
std::string systemError(std::string_view what);
// EAGAIN or EWOULDBLOCK: a non-blocking descriptor had nothing to give or take.
bool wouldBlock(int errnum);
// Sets O_NONBLOCK on fd (and FD_CLOEXEC when closeOnExec); false with err when
// the descriptor refuses.
[[nodiscard]] bool makeNonBlocking(int fd, bool closeOnExec, std::string* err);

}  // namespace platform
