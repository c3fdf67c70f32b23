// The printer of the real backend. When a file or a device link named LPT1 is in
// the current directory, each line is appended to it with CR LF (to a file
// through the file layer, whole and synced, or not at all). Otherwise the
// lines go to the system print queue through lp, started directly (no shell):
// consecutive lines make one print job, which ends when no line has come for a
// short while (or at the end of the program), so a block of lines is one printout
// rather than a page per line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class PosixPrinter {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the print job stays open after its last line.
  static constexpr std::chrono::milliseconds kJobIdleTime{2000};

  explicit PosixPrinter(std::chrono::milliseconds jobIdleTime = kJobIdleTime)
      : jobIdleTime_(jobIdleTime) {}
  PosixPrinter(const PosixPrinter&) = delete;
  PosixPrinter& operator=(const PosixPrinter&) = delete;
  ~PosixPrinter() { finish(); }

  // Prints one line. A failure of lp, including one noticed only when an earlier
  // job ended, fills err.
  [[nodiscard]] bool printLine(std::string_view line, std::string* err);
  // When the open print job is due to end; empty when there is none.
  std::optional<Clock::time_point> jobDeadline() const;
  // Ends the print job when its deadline has passed.
  void endIdleJob();
  // Ends the print job and waits (a few seconds at most) for lp to finish.
  void finish();

 private:
  [[nodiscard]] bool startJob(std::string* err);
  [[nodiscard]] bool writeToJob(std::string_view text, std::string* err);
  // Waits until lp has taken what was written or has ended.
  void awaitFirstRead();
  void closeJobInput();
  // Collects lp's exit when it has ended (waiting up to waitMs); a failure is
  // kept for the next printLine.
  void reap(int waitMs);
  // Moves the failure of an ended job to err; false when there is none.
  bool takePendingError(std::string* err);
  // Drops the descriptors of the job; an lp that still runs (it hangs) is left
  // to end on its own.
  void forgetJob();

  std::chrono::milliseconds jobIdleTime_;
  pid_t pid_ = -1;
  int input_ = -1;   // lp's standard input
  int errors_ = -1;  // lp's standard error
  std::string errorText_;
  std::string pendingError_;
  Clock::time_point lastLine_{};
};

}  // namespace platform
