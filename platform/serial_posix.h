// The serial port of the real backend: a termios device at 19200 baud, 8 data
// bits, no parity, 1 stop bit, raw, with no flow control and no waiting on the
// modem lines. The port is held for exclusive use (TIOCEXCL and a flock), and a
// device that goes away (an unplugged USB adapter, a closed pseudo-terminal) reads
// as an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The device of COM1 or COM2: where a symbolic link named COM1 / COM2 in the
// current directory points, or the path written on the first line of a text file
// of that name; else /dev/ttyS0 / /dev/ttyS1. False with err when the name in the
// current directory gives no device. With nameRequired (the last open of the port
// went through that name) a missing name is an error too: the name went with its
// device, as a by-id link goes with a pulled adapter, and /dev/ttyS0 is another one.
// named, when given, tells whether the device came from the name.
[[nodiscard]] bool serialDevicePath(int port, std::string* device, std::string* err,
                                    bool nameRequired = false, bool* named = nullptr);

class SerialPort {
 public:
  SerialPort() = default;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort() { close(); }

  // Opens the device for exclusive use; name ("COM1") is for the messages. A
  // port another program holds fails with a message saying it is in use.
  [[nodiscard]] bool open(const std::string& device, const std::string& name, std::string* err);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The descriptor to wait on; -1 when closed.
  int fd() const { return fd_; }

  [[nodiscard]] bool write(std::string_view bytes, std::string* err);
  // Bytes received and not yet read, taken ones included.
  [[nodiscard]] bool bytesWaiting(int* count, std::string* err);
  // Appends up to maxBytes of what has arrived (possibly nothing) to bytes.
  [[nodiscard]] bool read(std::string* bytes, std::size_t maxBytes, std::string* err);
  // Moves what the device holds into the port's own buffer, so that poll() on
  // fd() wakes only for bytes still to come; true when any byte was moved. The
  // buffer is bounded: what does not fit stays in the device, unread and not
  // lost. A failure is left for bytesWaiting and read to report.
  bool takeArrived();
  // The port's buffer is full: poll() on fd() would wake at once for the bytes
  // left in the device, so a wait leaves the port out until the program reads.
  bool takenFull() const;
  // False when the last read of the device found it empty and nothing has said
  // that more came since (noteArrival, bytesWaiting): a wait then needs no
  // takeArrived before its poll().
  bool mayHoldUnseenBytes() const { return !deviceEmpty_; }
  // poll() said fd() has bytes.
  void noteArrival() { deviceEmpty_ = false; }

 private:
  // True (with err) when the device has hung up or gone.
  bool hungUp(std::string* err);
  bool failed(std::string* err, std::string_view what, int errnum);

  int fd_ = -1;
  std::string name_;
  // Taken from the device by takeArrived, not yet read.
  std::string taken_;
  bool deviceEmpty_ = false;
};

}  // namespace platform
