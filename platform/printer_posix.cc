#include "platform/printer_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd_io.h"
#include "platform/file_layer.h"

extern char** environ;

namespace platform {
namespace {

constexpr const char* kPrinterLink = "LPT1";
// How long lp may take to hand an ended job to the queue.
constexpr int kFinishWaitMs = 5000;

std::string printerFailure(std::string_view what, int errnum) {
  return std::string("The printer ") + kPrinterLink + " " + std::string(what) + " (" +
         errorText(errnum) + ")";
}

// An LPT1 that is a file: each line is appended whole and synced, through the
// file layer, or not at all (a full disk takes no part of a line).
bool appendToFile(std::string_view line, std::string* err) {
  FileLayer& layer = fileLayer();
  LayerFile file;
  bool created = false;
  std::string why;
  int errnum = 0;
  if (!layer.open(kPrinterLink, OpenMode::append, false, &file, &created, &why, &errnum)) {
    *err = printerFailure("cannot be opened", errnum);
    return false;
  }
  std::uint64_t before = 0;
  std::size_t written = 0;
  const std::string text = std::string(line) + "\r\n";
  bool ok = layer.size(file, &before, &why, &errnum) &&
            layer.write(file, text, &written, &why, &errnum) &&
            layer.sync(file, SyncKind::dataOnly, &why, &errnum);
  if (!ok) {
    *err = printerFailure("does not take the lines", errnum);
    std::string ignored;
    if (layer.truncate(file, before, &ignored)) {
      (void)layer.sync(file, SyncKind::dataOnly, &ignored);
    }
  }
  std::string ignored;
  int closeErrnum = 0;
  if (!layer.close(file, &ignored, &closeErrnum) && ok) {
    *err = printerFailure("does not take the lines", closeErrnum);
    ok = false;
  }
  return ok;
}

bool appendToLink(std::string_view line, std::string* err) {
  struct stat st {};
  if (::stat(kPrinterLink, &st) == 0 && S_ISREG(st.st_mode)) {
    return appendToFile(line, err);
  }
  // A printer device. O_NONBLOCK: one that is off must not hang the program;
  // writeAll gives it a few seconds.
  int fd = ::open(kPrinterLink, O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *err = printerFailure("cannot be opened", errno);
    return false;
  }
  std::string text(line);
  text += "\r\n";
  int result = writeAll(fd, text);
  if (::close(fd) != 0 && result == 0) {
    result = errno;
  }
  if (result != 0) {
    *err = printerFailure("does not take the lines", result);
    return false;
  }
  return true;
}

// Writes to a pipe whose reader may have gone, without a SIGPIPE: the signal is
// blocked for the write and a pending one taken away.
int writeWithoutSigpipe(int fd, std::string_view data) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  int result = writeAll(fd, data);
  if (result == EPIPE && sigismember(&previous, SIGPIPE) == 0) {
    timespec zero{};
    while (sigtimedwait(&pipeSignal, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

// Waits up to waitMs for fd to become readable or hang up; true if it did.
bool waitReadable(int fd, int waitMs) {
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  int r;
  while ((r = ::poll(&p, 1, waitMs)) < 0 && errno == EINTR) {
  }
  return r > 0;
}

}  // namespace

bool PosixPrinter::printLine(std::string_view line, std::string* err) {
  struct stat st {};
  if (::lstat(kPrinterLink, &st) == 0) {
    return appendToLink(line, err);
  }
  // A job whose input has ended is finished first, so that its failure shows
  // here and the next job does not overlap it.
  reap(input_ < 0 ? kFinishWaitMs : 0);
  if (input_ < 0 && pid_ >= 0) {
    forgetJob();
  }
  if (takePendingError(err)) {
    return false;
  }
  bool first = pid_ < 0;
  if (first && !startJob(err)) {
    return false;
  }
  std::string text(line);
  text += '\n';
  if (!writeToJob(text, err)) {
    return false;
  }
  if (first) {
    // lp asks the print server for the job before it reads its input, so a
    // missing printer shows here, on the first line, rather than after the job.
    awaitFirstRead();
    reap(0);
    if (takePendingError(err)) {
      return false;
    }
  }
  lastLine_ = Clock::now();
  return true;
}

bool PosixPrinter::startJob(std::string* err) {
  int in[2];
  int errPipe[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    *err = "The print program lp cannot be started (" + errorText(errno) + ")";
    return false;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    *err = "The print program lp cannot be started (" + errorText(errno) + ")";
    closeQuietly(in[0]);
    closeQuietly(in[1]);
    return false;
  }
  // Our ends do not block; lp's ends (their own open files) stay as lp expects.
  std::string flagsErr;
  if (!makeNonBlocking(in[1], false, &flagsErr) || !makeNonBlocking(errPipe[0], false, &flagsErr)) {
    *err = "The print program lp cannot be started (" + flagsErr + ")";
    for (int fd : {in[0], in[1], errPipe[0], errPipe[1]}) {
      closeQuietly(fd);
    }
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  char program[] = "lp";
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  int result = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  closeQuietly(in[0]);
  closeQuietly(errPipe[1]);
  if (result != 0) {
    closeQuietly(in[1]);
    closeQuietly(errPipe[0]);
    *err = result == ENOENT ? "The print program lp is not installed"
                            : "The print program lp cannot be started (" + errorText(result) + ")";
    return false;
  }
  pid_ = pid;
  input_ = in[1];
  errors_ = errPipe[0];
  errorText_.clear();
  return true;
}

bool PosixPrinter::writeToJob(std::string_view text, std::string* err) {
  int result = writeWithoutSigpipe(input_, text);
  if (result == 0) {
    return true;
  }
  closeJobInput();
  reap(2000);
  if (!takePendingError(err)) {
    *err = result == ETIMEDOUT
               ? "The print program lp does not take the lines"
               : "The print program lp does not take the lines (" + errorText(result) + ")";
  }
  return false;
}

void PosixPrinter::awaitFirstRead() {
  constexpr int kStepMs = 10;
  constexpr int kMaxWaitMs = 5000;
  for (int waited = 0; waited < kMaxWaitMs; waited += kStepMs) {
    int unread = 0;
    if (::ioctl(input_, FIONREAD, &unread) != 0 || unread == 0) {
      return;
    }
    // lp's standard error closes (or says something) when it gives up.
    if (waitReadable(errors_, kStepMs)) {
      reap(1000);
      return;
    }
  }
}

std::optional<PosixPrinter::Clock::time_point> PosixPrinter::jobDeadline() const {
  if (input_ < 0) {
    return std::nullopt;
  }
  return lastLine_ + jobIdleTime_;
}

void PosixPrinter::endIdleJob() {
  if (input_ >= 0 && Clock::now() >= lastLine_ + jobIdleTime_) {
    closeJobInput();
  }
  reap(0);
}

void PosixPrinter::finish() {
  closeJobInput();
  reap(kFinishWaitMs);
  if (pid_ >= 0) {
    forgetJob();
  }
}

bool PosixPrinter::takePendingError(std::string* err) {
  if (pendingError_.empty()) {
    return false;
  }
  *err = pendingError_;
  pendingError_.clear();
  return true;
}

void PosixPrinter::forgetJob() {
  closeQuietly(errors_);
  closeQuietly(input_);
  errors_ = -1;
  input_ = -1;
  pid_ = -1;
}

void PosixPrinter::closeJobInput() {
  // End of input: lp sends the job to the queue and ends.
  closeQuietly(input_);
  input_ = -1;
}

void PosixPrinter::reap(int waitMs) {
  if (pid_ < 0) {
    return;
  }
  // lp's standard error reaches its end when lp has ended.
  for (bool ended = false; !ended;) {
    if (!waitReadable(errors_, waitMs)) {
      return;
    }
    char buffer[512];
    ssize_t n = ::read(errors_, buffer, sizeof buffer);
    if (n > 0) {
      errorText_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      ended = true;
    } else if (errno != EINTR) {
      return;
    }
  }
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  forgetJob();
  if (r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return;
  }
  std::string message = errorText_.substr(0, errorText_.find('\n'));
  // lp's own first line ("lp: Error - No default destination.") says why.
  pendingError_ = message.empty() ? std::string("The print program lp failed")
                                  : "The print program lp failed (" + message + ")";
}

}  // namespace platform
