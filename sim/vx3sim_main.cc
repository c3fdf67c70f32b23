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
// The console's state panel takes the rows above this one; the rows from it
// down scroll.
constexpr int kConsoleScrollTop = 10;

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

constexpr const char* kConsoleCommands =
    "Commands (Enter sends; exit or Ctrl+D leaves the console):\n"
    "  load standard       before calibration (orvik F5)\n"
    "  load empty          before holder correction (orvik F9)\n"
    "  auto                the specimen back, magnetized for orvik's\n"
    "                      next step, and so on by itself\n"
    "  magnetize K [anti]  by hand, K 1..6; held until auto\n"
    "  specimen X Y Z      remanence by hand, A/m; held until auto\n"
    "  position N          the next holder position, 1..6\n"
    "  fault KIND [ARG] [COMMAND]   the next reply goes wrong:\n"
    "      noreply, late S, garble, truncate, error, overflow,\n"
    "      moveerror, nomarker, drop N, vanish; fault clear\n"
    "  replug              the device back after vanish\n"
    "  noise X, time-scale X, volume V, status, help\n"
    "  quit                end the simulator\n";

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
  // Clear, keep the panel rows out of the scrolling region, start below it.
  std::printf("\033[2J\033[%d;r\033[%d;1H%s", kConsoleScrollTop, kConsoleScrollTop,
              kConsoleCommands);
  drawPanel(socket);
  std::fputs("vx3sim> ", stdout);
  std::fflush(stdout);
  char buf[4096];
  while (!platform::stopSignalled()) {
    if (!platform::standardInputReady(kConsoleRefresh)) {
      drawPanel(socket);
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "ctl") {
    return runCtl(args);
  }
  if (!args.empty() && args[0] == "console") {
    return runConsole(args);
  }
  sim::SimConfig config;
  sim::HostOptions host;
  std::string err;
  if (!sim::parseOptions(args, &config, &host, &err)) {
    std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
    return 2;
  }
  if (host.help) {
    std::fputs(sim::helpText().c_str(), stdout);
    return 0;
  }
  if (!platform::catchStopSignals(&err)) {
    return fail(err);
  }

  platform::PtyDevice pty;
  if (!platform::openPty(&pty, &err)) {
    return fail(err);
  }
  const std::string linkPath = host.dir + "/COM" + std::to_string(host.port);
  if (!platform::placeLink(linkPath, pty.slavePath, &err)) {
    platform::closePty(&pty);
    return fail(err);
  }
  const std::string controlPath = host.control.empty() ? host.dir + "/vx3sim.ctl" : host.control;
  platform::ControlSocket control;
  if (!platform::openControl(&control, controlPath, &err)) {
    platform::removePath(linkPath);
    platform::closePty(&pty);
    return fail(err);
  }
  if (!host.pidfile.empty() &&
      !platform::writeFile(host.pidfile, std::to_string(platform::processId()) + "\n", &err)) {
    // Whoever asked for the pid file would not find the simulator by it; a
    // file cut short by a full disk would name no process or a wrong one.
    platform::removePath(host.pidfile);
    platform::closeControl(&control);
    platform::removePath(linkPath);
    platform::closePty(&pty);
    return fail("pid file not written: " + err);
  }
  const std::string tablePath = host.table.empty() ? host.dir + "/IARM6.TMP" : host.table;
  std::printf("vx3sim: %s -> %s, control %s\n", linkPath.c_str(), pty.slavePath.c_str(),
              controlPath.c_str());
  std::fflush(stdout);

  sim::Instrument inst;
  sim::initInstrument(inst, config);
  refreshTable(inst, tablePath);
  const double start = platform::monotonicSeconds();
  bool quit = false;
  // After a vanish the pty stays open a moment, so that the bytes already sent
  // reach the other end before the line goes dead.
  double vanishAt = -1;
  // A line stream asked for on the control channel: sent bytes, bytes in all,
  // its start and the time of a byte (0: as fast as the line takes them).
  std::size_t streamSent = 0;
  std::size_t streamTotal = 0;
  double streamStart = 0;
  double streamByteTime = 0;
  while (!quit && !platform::stopSignalled()) {
    double now = platform::monotonicSeconds() - start;
    double due = sim::nextOutputTime(inst);
    if (streamSent < streamTotal && pty.master >= 0) {
      due = std::min(due, streamStart + static_cast<double>(streamSent + 1) * streamByteTime);
    }
    if (vanishAt >= 0) {
      due = vanishAt;
    }
    platform::waitForHostInput(pty, control, std::isinf(due) ? -1.0 : std::max(0.0, due - now));
    if (platform::stopSignalled()) {
      break;
    }
    now = platform::monotonicSeconds() - start;
    if (vanishAt >= 0 && now >= vanishAt) {
      // The name stays and leads nowhere, as the operator's link to a USB
      // adapter's by-id name does when the adapter is pulled out: left at the
      // pseudo-terminal, it would soon lead to another program's terminal that
      // the system gives the same number.
      if (!platform::placeLink(linkPath, kUnpluggedTarget, &err)) {
        std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
      }
      platform::closePty(&pty);
      vanishAt = -1;
    }
    if (pty.master >= 0 && vanishAt < 0) {
      std::string bytes;
      if (!platform::ptyRead(pty, &bytes, &err)) {
        std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
      }
      if (!bytes.empty()) {
        // A measurement is made in the field of the step orvik is at now.
        if (bytes.find('g') != std::string::npos) {
          refreshTable(inst, tablePath);
        }
        sim::hostBytes(inst, now, bytes);
      }
      const std::string out = sim::takeOutput(inst, now);
      if (!out.empty() && !platform::ptyWrite(pty, out, &err)) {
        std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
      }
      if (streamSent < streamTotal && !inst.vanished) {
        std::size_t n = streamTotal - streamSent;
        if (streamByteTime > 0) {
          const auto dueBytes = static_cast<std::size_t>((now - streamStart) / streamByteTime);
          n = dueBytes > streamSent ? std::min(n, dueBytes - streamSent) : 0;
        }
        n = std::min<std::size_t>(n, 1 << 16);
        if (n > 0) {
          if (!platform::ptyWrite(pty, sim::streamBytes(streamSent, n), &err)) {
            std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
          }
          streamSent += n;
        }
      }
      if (inst.vanished) {
        // The device is gone in the middle of its reply, as an unplugged adapter.
        vanishAt = now + kVanishLinger;
      }
    }
    const std::vector<platform::ControlLine> lines = platform::takeControlLines(control);
    if (!lines.empty()) {
      refreshTable(inst, tablePath);
    }
    for (const platform::ControlLine& line : lines) {
      sim::ControlAnswer answer = sim::runControl(inst, line.text);
      if (answer.stream) {
        streamSent = 0;
        streamTotal = answer.streamCount;
        streamStart = platform::monotonicSeconds() - start;
        streamByteTime = answer.streamBaud > 0 ? 10.0 / answer.streamBaud : 0;
      } else if (answer.text == "ok stream") {
        answer.text += " " + std::to_string(streamTotal - streamSent) + " left";
      }
      if (answer.replug && pty.master < 0) {
        if (!platform::openPty(&pty, &err) || !platform::placeLink(linkPath, pty.slavePath, &err)) {
          platform::answerControl(control, line.fd, "error " + err);
          continue;
        }
      }
      platform::answerControl(control, line.fd, answer.text);
      quit = quit || answer.quit;
    }
  }
  platform::removePath(linkPath);
  platform::closeControl(&control);
  platform::closePty(&pty);
  if (!host.pidfile.empty()) {
    platform::removePath(host.pidfile);
  }
  return 0;
}
