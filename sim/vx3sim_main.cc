// vx3sim: the simulated instrument on a pseudo-terminal. Opens the pty, links
// COM1 (or COM2) to it, listens on the control socket, and runs the engine on the
// real clock until a stop signal or "quit".
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pty.h"
#include "sim/control.h"
#include "sim/engine.h"
#include "sim/options.h"

namespace {

constexpr double kVanishLinger = 0.2;

int fail(const std::string& err) {
  std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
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
  platform::catchStopSignals();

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
    std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
  }
  std::printf("vx3sim: %s -> %s, control %s\n", linkPath.c_str(), pty.slavePath.c_str(),
              controlPath.c_str());
  std::fflush(stdout);

  sim::Instrument inst;
  sim::initInstrument(inst, config);
  const double start = platform::monotonicSeconds();
  bool quit = false;
  // After a vanish the pty stays open a moment, so that the bytes already sent
  // reach the other end before the line goes dead.
  double vanishAt = -1;
  while (!quit && !platform::stopSignalled()) {
    double now = platform::monotonicSeconds() - start;
    double due = sim::nextOutputTime(inst);
    if (vanishAt >= 0) {
      due = vanishAt;
    }
    platform::waitForHostInput(pty, control, std::isinf(due) ? -1.0 : std::max(0.0, due - now));
    if (platform::stopSignalled()) {
      break;
    }
    now = platform::monotonicSeconds() - start;
    if (vanishAt >= 0 && now >= vanishAt) {
      platform::closePty(&pty);
      vanishAt = -1;
    }
    if (pty.master >= 0 && vanishAt < 0) {
      std::string bytes;
      if (!platform::ptyRead(pty, &bytes, &err)) {
        std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
      }
      if (!bytes.empty()) {
        sim::hostBytes(inst, now, bytes);
      }
      const std::string out = sim::takeOutput(inst, now);
      if (!out.empty() && !platform::ptyWrite(pty, out, &err)) {
        std::fprintf(stderr, "vx3sim: %s\n", err.c_str());
      }
      if (inst.vanished) {
        // The device is gone in the middle of its reply, as an unplugged adapter.
        vanishAt = now + kVanishLinger;
      }
    }
    for (const platform::ControlLine& line : platform::takeControlLines(control)) {
      const sim::ControlAnswer answer = sim::runControl(inst, line.text);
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
