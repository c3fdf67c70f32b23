/*
 * Starts programs with fork and execv, follows them through pipes, waitpid and /proc, and talks to
 * them over a raw terminal or a Unix socket. A pid from startProgram must be handed once to
 * stopProgram or awaitProgram, which reaps it. Waits are polling loops measured on the monotonic
 * clock, so a change of the system time does not stretch or cut them. The two exchange functions
 * report a failed write or connect as text, which then shows up in the test's comparison.
 */
#include "tests/support/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace testing_support {

namespace {

double nowSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The ids of the processes that pid started (of every thread of it).
std::vector<int> childrenOf(int pid) {
  // With the error code, a process that is already gone gives an empty list instead of an
  // exception.
  std::vector<int> children;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream list(task.path() / "children");
    for (int child = 0; list >> child;) {
      children.push_back(child);
    }
  }
  return children;
}

// The pointers lead into path and args, so both must outlive the execv call; execv needs the
// closing null.
std::vector<char*> argvOf(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

// Death by any signal gives 128, whichever signal it was; 127 is what the child returns when execv
// fails.
int exitStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

std::string vx3simPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Two levels up, then down: /b/tests/t gives /b/sim/vx3sim.
  return (self.parent_path().parent_path() / "sim" / "vx3sim").string();
}

std::string makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vx3sim-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern;
}

void removeTree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

bool pathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link leading nowhere still exists here.
  return lstat(path.c_str(), &st) == 0;
}

bool waitForPath(const std::string& path, double seconds) {
  const double end = nowSeconds() + seconds;
  while (!pathExists(path)) {
    if (nowSeconds() > end) {
      return false;
    }
    usleep(10000);
  }
  return true;
}

int runProgram(const std::string& path, const std::vector<std::string>& args, std::string* out,
               std::string* errOut) {
  int pipeFds[2];
  int errFds[2] = {-1, -1};
  if (pipe(pipeFds) != 0 || (errOut != nullptr && pipe(errFds) != 0)) {
    return -1;
  }
  std::vector<char*> argv = argvOf(path, args);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    if (errOut != nullptr) {
      dup2(errFds[1], 2);
      close(errFds[0]);
    }
    execv(path.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers that the child copied from the test.
    _exit(127);
  }
  // While the parent held a write end, its read would never see the end of the output.
  close(pipeFds[1]);
  char buf[4096];
  ssize_t n;
  // The texts are short: each fits a pipe, so reading one after the other
  // cannot block the program.
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) {
    out->append(buf, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (errOut != nullptr) {
    close(errFds[1]);
    while ((n = read(errFds[0], buf, sizeof buf)) > 0) {
      errOut->append(buf, static_cast<std::size_t>(n));
    }
    close(errFds[0]);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return exitStatus(status);
}

int startProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv = argvOf(path, args);
  const pid_t pid = fork();
  if (pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    // Error output stays the test's own. A failed execv still yields a valid pid here and shows
    // later as status 127.
    dup2(devnull, 1);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int stopProgram(int pid) {
  kill(pid, SIGTERM);
  return awaitProgram(pid, 5);
}

int awaitProgram(int pid, double seconds) {
  const double end = nowSeconds() + seconds;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (nowSeconds() > end) {
      // Its children too: a sanitizer's leak tracer that hangs at the exit of a
      // sanitizer build would spin on, orphaned, after the program is gone.
      for (const int child : childrenOf(pid)) {
        kill(child, SIGKILL);
      }
      // The parent is killed after its children, since they can no longer be found through its
      // /proc entry once it is gone.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
  return exitStatus(status);
}

int openRawSerial(const std::string& path) {
  // O_NOCTTY keeps the device from becoming the test's controlling terminal; O_NONBLOCK keeps open
  // from waiting for a carrier.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return -1;
  }
  struct termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&t, B19200);
  cfsetospeed(&t, B19200);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

void closeSerial(int fd) {
  close(fd);
}

std::string serialExchange(int fd, std::string_view bytes, double seconds) {
  if (write(fd, bytes.data(), bytes.size()) < 0) {
    return "write failed";
  }
  std::string got;
  const double end = nowSeconds() + seconds;
  // "High speed\r" returns at once, whereas an answer without a carriage return is collected until
  // the time is up or the read ends.
  while (nowSeconds() < end && (got.empty() || got.back() != '\r')) {
    struct pollfd p = {fd, POLLIN, 0};
    // Waiting in slices of 20 ms lets the deadline be checked while the line is silent.
    if (poll(&p, 1, 20) > 0) {
      char buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  return got;
}

std::string controlCommand(const std::string& socketPath, std::string_view line) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "connect failed";
  }
  std::string text(line);
  text += '\n';
  if (write(fd, text.data(), text.size()) < 0) {
    close(fd);
    return "write failed";
  }
  std::string answer;
  char c;
  // The newline ends the answer and is dropped; a closed connection ends it too, with what came so
  // far.
  while (read(fd, &c, 1) == 1 && c != '\n') {
    answer += c;
  }
  close(fd);
  return answer;
}

}  // namespace testing_support
