// vx3sim: the simulated instrument on a pseudo-terminal. Opens the pty, links
// COM1 (or COM2) to it, listens on the control socket, and runs the engine on the
// real clock until a stop signal or "quit". "vx3sim ctl" and "vx3sim console"
// are its control client: one command, or a prompt with the state above it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock_posix.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/pty.h"
#include "platform/signals_posix.h"
#include "platform/version.h"
#include "sim/control.h"
#include "sim/engine.h"
#include "sim/options.h"
#include "sim/stream.h"

namespace {

constexpr double kVanishLinger = 0.2;
// Where the COM link leads while the device is unplugged: a name that is not there.
constexpr const char* kUnpluggedTarget = "vx3sim.unplugged";
// IARM6.TMP is 15 lines of at most 60 characters; anything much larger is not it.
constexpr std::size_t kTableLimit = 4096;
constexpr double kControlWait = 10;
constexpr double kConsoleRefresh = 0.5;
// How often the console looks whether its window changed size.
constexpr double kConsoleSizeCheck = 0.1;
// The console's state panel takes the rows above this one; the rows from it
// down scroll.
constexpr int kConsoleScrollTop = 10;

// Takes away a name the simulator made; one already gone is no matter.
void removeQuietly(const std::string& path) {
  std::string err;
  if (!platform::removeFile(path, &err)) {
  }
}

int fail(const std::string& err) {
  std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
  return 1;
}

// Reads orvik's recovery table again; a missing or unreadable one is none.
void refreshTable(sim::Instrument& inst, const std::string& path) {
  if (path.empty()) {
    return;
  }
  std::string text;
  std::string err;
  if (!platform::readWholeFile(path, kTableLimit, &text, &err)) {
    text.clear();
  }
  sim::noteRecoveryTable(inst, text);
}

// --dir DIR and --control PATH of the client; the rest is the command.
bool clientOptions(const std::vector<std::string>& args, std::string* socket,
                   std::vector<std::string>* words, std::string* err) {
  std::string dir = ".";
  std::string control;
  std::size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string value;
    std::string name = a.substr(0, a.find('='));
    if (name != "--dir" && name != "--control") {
      break;
    }
    if (a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      *err = name + ": missing value";
      return false;
    }
    (name == "--dir" ? dir : control) = value;
  }
  *socket = control.empty() ? dir + "/vx3sim.ctl" : control;
  words->assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return true;
}

std::string unreachable(const std::string& socket, const std::string& err) {
  return "no simulator answers at " + socket + " (" + err +
         "); start vx3sim there, or give --dir DIR";
}

int runCtl(const std::vector<std::string>& args) {
  std::string socket;
  std::vector<std::string> words;
  std::string err;
  if (!clientOptions(args, &socket, &words, &err)) {
    return fail("ctl: " + err);
  }
  if (words.empty() || words[0].starts_with("-")) {
    std::fprintf(stderr,
                 "vx3sim ctl: %s\nUsage: vx3sim ctl [--dir DIR | --control PATH] COMMAND "
                 "[ARG]...   (vx3sim ctl help: the commands)\n",
                 words.empty() ? "no command given" : ("unknown option " + words[0]).c_str());
    return 2;
  }
  std::string line;
  for (const std::string& w : words) {
    line += (line.empty() ? "" : " ") + w;
  }
  if (line.find('\n') != std::string::npos) {
    return fail("ctl: a command is one line");
  }
  std::string answer;
  if (!platform::sendControlLine(socket, line, kControlWait, &answer, &err)) {
    return fail("ctl: " + unreachable(socket, err));
  }
  std::printf("%s\n", answer.c_str());
  return answer.starts_with("ok") ? 0 : 1;
}

// The state panel at the top rows, the cursor left where it was.
void drawPanel(const std::string& socket) {
  std::string answer;
  std::string err;
  std::vector<std::string> lines;
  if (!platform::sendControlLine(socket, "show", kControlWait, &answer, &err)) {
    lines.push_back("no simulator at " + socket);
    lines.push_back("(" + err + ")");
  } else {
    std::string rest = answer.starts_with("ok ") ? answer.substr(3) : answer;
    std::size_t bar;
    while ((bar = rest.find(" | ")) != std::string::npos) {
      lines.push_back(rest.substr(0, bar));
      rest.erase(0, bar + 3);
    }
    lines.push_back(rest);
  }
  std::string out = "\0337";
  out += "\033[1;1H\033[1mvx3sim  " + socket + "\033[0m\033[K";
  for (int row = 2; row < kConsoleScrollTop; ++row) {
    const std::size_t i = static_cast<std::size_t>(row - 2);
    out += "\033[" + std::to_string(row) + ";1H";
    if (i < lines.size()) {
      out += lines[i];
    } else if (row == kConsoleScrollTop - 1) {
      out += "----------------------------------------------------------";
    }
    out += "\033[K";
  }
  out += "\0338";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
}

int runConsole(const std::vector<std::string>& args) {
  std::string socket;
  std::vector<std::string> words;
  std::string err;
  if (!clientOptions(args, &socket, &words, &err)) {
    return fail("console: " + err);
  }
  if (!words.empty()) {
    return fail("console: unexpected argument '" + words[0] + "'");
  }
  if (!platform::catchStopSignals(&err)) {
    return fail("console: " + err);
  }
  // Clear, keep the panel rows out of the scrolling region, start below it. A
  // terminal whose size changes forgets the region: the whole console is drawn
  // again (a line half typed stays in the terminal's line buffer).
  int rows = 0;
  int cols = 0;
  const auto drawConsole = [&] {
    if (!platform::standardOutputSize(&rows, &cols)) {
      rows = 0;
      cols = 0;
    }
    std::printf("\033[2J\033[%d;r\033[%d;1H%s", kConsoleScrollTop, kConsoleScrollTop,
                sim::consoleHelpText().c_str());
    drawPanel(socket);
    std::fputs("vx3sim> ", stdout);
    std::fflush(stdout);
  };
  drawConsole();
  char buf[4096];
  double sincePanel = 0;
  while (!platform::stopSignalled()) {
    if (!platform::standardInputReady(kConsoleSizeCheck)) {
      int nowRows = 0;
      int nowCols = 0;
      if (platform::standardOutputSize(&nowRows, &nowCols) &&
          (nowRows != rows || nowCols != cols)) {
        drawConsole();
        sincePanel = 0;
      } else if ((sincePanel += kConsoleSizeCheck) >= kConsoleRefresh) {
        drawPanel(socket);
        sincePanel = 0;
      }
      continue;
    }
    if (std::fgets(buf, sizeof buf, stdin) == nullptr) {
      break;
    }
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.pop_back();
    }
    if (line == "exit") {
      break;
    }
    if (!line.empty()) {
      std::string answer;
      if (!platform::sendControlLine(socket, line, kControlWait, &answer, &err)) {
        answer = unreachable(socket, err);
      }
      std::printf("%s\n", answer.c_str());
    }
    drawPanel(socket);
    std::fputs("vx3sim> ", stdout);
    std::fflush(stdout);
  }
  // The whole screen scrolls again.
  std::fputs("\033[r\n", stdout);
  return 0;
}

// What the simulator holds open while it runs: the pty behind the COM link, the
// control socket, and the names it made.
struct SimHost {
  platform::PtyDevice pty;
  platform::ControlSocket control;
  std::string linkPath;
  std::string controlPath;
  std::string pidfile;
  std::string tablePath;
};

// Takes away what openHost made; harmless for what it did not.
void closeHost(SimHost& h) {
  if (!h.linkPath.empty()) {
    removeQuietly(h.linkPath);
  }
  platform::closeControl(&h.control);
  platform::closePty(&h.pty);
  if (!h.pidfile.empty()) {
    removeQuietly(h.pidfile);
  }
}

// The pty, its COM link, the control socket and the pid file; on a failure what
// was made is taken away again.
bool openHost(const sim::HostOptions& options, SimHost* h, std::string* err) {
  if (!platform::openPty(&h->pty, err)) {
    return false;
  }
  const std::string linkPath = options.dir + "/COM" + std::to_string(options.port);
  if (!platform::placeLink(linkPath, h->pty.slavePath, err)) {
    closeHost(*h);
    return false;
  }
  h->linkPath = linkPath;
  h->controlPath = options.control.empty() ? options.dir + "/vx3sim.ctl" : options.control;
  if (!platform::openControl(&h->control, h->controlPath, err)) {
    closeHost(*h);
    return false;
  }
  if (!options.pidfile.empty()) {
    // Whoever asked for the pid file would not find the simulator by it; a file cut
    // short by a full disk would name no process or a wrong one.
    h->pidfile = options.pidfile;
    // Written beside its name and renamed, so that nobody reads half a number.
    if (!platform::replaceFileAtomically(h->pidfile, std::to_string(platform::processId()) + "\n",
                                         err)) {
      *err = "pid file not written: " + *err;
      closeHost(*h);
      return false;
    }
  }
  h->tablePath = options.table.empty() ? options.dir + "/IARM6.TMP" : options.table;
  return true;
}

// A line stream asked for on the control channel: sent bytes, bytes in all, its
// start and the time of a byte (0: as fast as the line takes them).
struct LineStream {
  std::size_t sent = 0;
  std::size_t total = 0;
  double start = 0;
  double byteTime = 0;
};

// The running simulator: the host, the instrument and the clock.
struct Sim {
  SimHost host;
  sim::Instrument inst;
  double start = 0;
  bool quit = false;
  // After a vanish the pty stays open a moment, so that the bytes already sent
  // reach the other end before the line goes dead.
  double vanishAt = -1;
  LineStream stream;
};

double secondsSinceStart(const Sim& s) {
  return platform::monotonicSeconds() - s.start;
}

void complain(const std::string& err) {
  std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
}

// The time of the next thing to do on the line, infinite when there is none.
double nextDue(const Sim& s) {
  double due = sim::nextOutputTime(s.inst);
  const LineStream& st = s.stream;
  if (st.sent < st.total && s.host.pty.master >= 0) {
    due = std::min(due, st.start + static_cast<double>(st.sent + 1) * st.byteTime);
  }
  return s.vanishAt >= 0 ? s.vanishAt : due;
}

// The name stays and leads nowhere, as the operator's link to a USB adapter's
// by-id name does when the adapter is pulled out: left at the pseudo-terminal, it
// would soon lead to another program's terminal that the system gives the same
// number.
void unplug(Sim& s) {
  std::string err;
  if (!platform::placeLink(s.host.linkPath, kUnpluggedTarget, &err)) {
    complain(err);
  }
  platform::closePty(&s.host.pty);
  s.vanishAt = -1;
}

// The bytes of the line stream that are due now.
void sendStream(Sim& s, double now) {
  LineStream& st = s.stream;
  if (st.sent >= st.total || s.inst.vanished) {
    return;
  }
  std::size_t n = st.total - st.sent;
  if (st.byteTime > 0) {
    const auto dueBytes = static_cast<std::size_t>((now - st.start) / st.byteTime);
    n = dueBytes > st.sent ? std::min(n, dueBytes - st.sent) : 0;
  }
  n = std::min<std::size_t>(n, 1 << 16);
  if (n > 0) {
    std::string err;
    if (!platform::ptyWrite(s.host.pty, sim::streamBytes(st.sent, n), &err)) {
      complain(err);
    }
    st.sent += n;
  }
}

// What the host sent, the instrument's answers and the stream.
void serveLine(Sim& s, double now) {
  std::string bytes;
  std::string err;
  if (!platform::ptyRead(s.host.pty, &bytes, &err)) {
    complain(err);
  }
  if (!bytes.empty()) {
    // A measurement is made in the field of the step orvik is at now.
    if (bytes.find('g') != std::string::npos) {
      refreshTable(s.inst, s.host.tablePath);
    }
    sim::hostBytes(s.inst, now, bytes);
  }
  const std::string out = sim::takeOutput(s.inst, now);
  if (!out.empty() && !platform::ptyWrite(s.host.pty, out, &err)) {
    complain(err);
  }
  sendStream(s, now);
  if (s.inst.vanished) {
    // The device is gone in the middle of its reply, as an unplugged adapter.
    s.vanishAt = now + kVanishLinger;
  }
}

// Runs one control line and answers it.
void serveControlLine(Sim& s, const platform::ControlLine& line) {
  sim::ControlAnswer answer = sim::runControl(s.inst, line.text);
  if (answer.stream) {
    s.stream = {0, answer.streamCount, secondsSinceStart(s),
                answer.streamBaud > 0 ? 10.0 / answer.streamBaud : 0};
  } else if (answer.text == "ok stream") {
    answer.text += " " + std::to_string(s.stream.total - s.stream.sent) + " left";
  }
  if (answer.replug && s.host.pty.master < 0) {
    std::string err;
    if (!platform::openPty(&s.host.pty, &err) ||
        !platform::placeLink(s.host.linkPath, s.host.pty.slavePath, &err)) {
      platform::answerControl(s.host.control, line.fd, "error " + err);
      return;
    }
  }
  platform::answerControl(s.host.control, line.fd, answer.text);
  s.quit = s.quit || answer.quit;
}

void serveControl(Sim& s) {
  const std::vector<platform::ControlLine> lines = platform::takeControlLines(s.host.control);
  if (!lines.empty()) {
    refreshTable(s.inst, s.host.tablePath);
  }
  for (const platform::ControlLine& line : lines) {
    serveControlLine(s, line);
  }
}

// The engine on the real clock until a stop signal or "quit".
void serve(Sim& s) {
  while (!s.quit && !platform::stopSignalled()) {
    const double due = nextDue(s);
    const double now = secondsSinceStart(s);
    platform::waitForHostInput(s.host.pty, s.host.control,
                               std::isinf(due) ? -1.0 : std::max(0.0, due - now));
    if (platform::stopSignalled()) {
      break;
    }
    const double woke = secondsSinceStart(s);
    if (s.vanishAt >= 0 && woke >= s.vanishAt) {
      unplug(s);
    }
    if (s.host.pty.master >= 0 && s.vanishAt < 0) {
      serveLine(s, woke);
    }
    serveControl(s);
  }
}

// The simulator itself: vx3sim [OPTION]...
int runSimulator(const std::vector<std::string>& args) {
  sim::SimConfig config;
  sim::HostOptions options;
  std::string err;
  if (!sim::parseOptions(args, &config, &options, &err)) {
    std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(sim::helpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(platform::versionText("vx3sim").c_str(), stdout);
    return 0;
  }
  if (!platform::catchStopSignals(&err)) {
    return fail(err);
  }
  Sim s;
  if (!openHost(options, &s.host, &err)) {
    return fail(err);
  }
  std::printf("vx3sim: %s -> %s, control %s\n", s.host.linkPath.c_str(),
              s.host.pty.slavePath.c_str(), s.host.controlPath.c_str());
  std::fflush(stdout);
  sim::initInstrument(s.inst, config);
  refreshTable(s.inst, s.host.tablePath);
  s.start = platform::monotonicSeconds();
  serve(s);
  closeHost(s.host);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "ctl") {
    return runCtl(args);
  }
  if (!args.empty() && args[0] == "console") {
    return runConsole(args);
  }
  return runSimulator(args);
}
