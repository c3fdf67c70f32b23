/*
 * Turns one text line into an action on the Instrument and a one-line answer. runControl cuts the
 * line at its first blank into a command word and an argument, then acts itself or passes the
 * argument to the helper for that command, which checks it before it changes anything. What
 * concerns the program more than the instrument (ending, bringing the device back, streaming) sets
 * fields of the ControlAnswer for the caller to act on. Commands that set the field or the load by
 * hand also clear followDemo, so that the next measurement does not magnetize over them.
 */
#include "sim/control.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "sim/fault.h"
#include "sim/numbers.h"

namespace sim {

namespace {

// Line ends go only at the back, so a command may come with its CR LF. The result is a view into
// the caller's text and lives no longer than that.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::string vectorText(const Vec3& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%g %g %g", v[0], v[1], v[2]);
  return buf;
}

// The answer is one line on the socket: a carriage return, line feed or other
// control character echoed from the command would break it for the client.
std::string oneLine(std::string text) {
  for (char& c : text) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
    // negative there and count as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  return text;
}

ControlAnswer ok(std::string text) {
  return {oneLine("ok " + text)};
}
ControlAnswer error(std::string text) {
  return {oneLine("error " + text)};
}

ControlAnswer positionCommand(Instrument& inst, std::string_view arg) {
  double p = 0;
  // The range is tested before the casts to int, and 2.5 fails because it differs from its floor.
  if (!parseNumber(arg, &p) || p < 1 || p > 6 || p != std::floor(p)) {
    return error("position wants 1..6");
  }
  setPosition(inst.follower, static_cast<int>(p));
  return ok("position " + std::to_string(static_cast<int>(p)));
}

// The sign and the word anti each reverse the direction, so they cancel: "3 anti" and "-3" both
// magnetize antiparallel to 3, "-3 anti" parallel to it.
ControlAnswer magnetizeCommand(Instrument& inst, std::string_view arg) {
  bool anti = false;
  const std::size_t blank = arg.find(' ');
  std::string_view number = arg.substr(0, blank);
  if (blank != std::string_view::npos) {
    if (trim(arg.substr(blank)) != "anti") {
      return error("magnetize wants K [anti], K 1..6");
    }
    anti = true;
  }
  double k = 0;
  if (!parseNumber(number, &k) || k != std::floor(k) || std::fabs(k) < 1 || std::fabs(k) > 6) {
    return error("magnetize wants K [anti], K 1..6 (or -K)");
  }
  if (k < 0) {
    anti = !anti;
  }
  magnetize(inst, static_cast<int>(std::fabs(k)), anti);
  inst.config.followDemo = false;  // by hand: the sequence waits for "auto"
  return ok("remanence " + vectorText(inst.config.specimenRemanence));
}

ControlAnswer loadCommand(Instrument& inst, std::string_view arg) {
  if (arg == "specimen") {
    setLoad(inst, Load::Specimen);
  } else if (arg == "standard") {
    setLoad(inst, Load::Standard);
  } else if (arg == "empty") {
    setLoad(inst, Load::Empty);
  } else {
    return error("load wants specimen, standard or empty");
  }
  inst.config.followDemo = false;
  return ok("load " + std::string(arg));
}

ControlAnswer faultCommand(Instrument& inst, std::string_view arg) {
  if (arg == "clear") {
    inst.config.faults.clear();
    return ok("faults cleared");
  }
  Fault f;
  std::string err;
  if (!parseFault(arg, &f, &err)) {
    return error(err);
  }
  // Faults wait in the order they were given. The engine takes the first one that fits a reply and
  // removes it, so arming the same fault twice serves two replies.
  inst.config.faults.push_back(f);
  return ok("fault " + std::string(faultName(f.kind)) + " armed");
}

// low itself is allowed: noise and time-scale may be 0, while a volume must be at least 1e-6. On
// an error *target keeps its old value.
ControlAnswer numberCommand(std::string_view name, std::string_view arg, double low,
                            double* target) {
  double v = 0;
  if (!parseNumber(arg, &v) || v < low) {
    return error(std::string(name) + " wants a number");
  }
  *target = v;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return ok(std::string(name) + " " + buf);
}

}  // namespace

// Many lines, so it cannot serve as an answer on the socket; runControl replies to "help" with a
// shorter list of its own.
std::string_view controlHelpText() {
  return "status                 the state of the instrument on one line\n"
         "show                   what is in the holder, its field, the faults (' | ' lines)\n"
         "position N             the holder position of the next measurement, 1..6\n"
         "magnetize K [anti]     magnetize in direction K 1..6 (or -K antiparallel);\n"
         "                       held until auto\n"
         "specimen X Y Z         the specimen's remanence, A/m; held until auto\n"
         "volume V               the specimen's volume, ccm\n"
         "load WHAT              specimen, standard or empty holder; held until auto\n"
         "auto                   the specimen back in, magnetized for orvik's next step,\n"
         "                       and so on by itself\n"
         "fault KIND [ARG] [CMD] inject a fault in the next reply (fault clear: none)\n"
         "noise X                noise of each reading, instrument units\n"
         "time-scale X           multiply measuring and movement times by X\n"
         "demo on|off            the same as auto / hold the field as it is\n"
         "replug                 the device comes back after a vanish fault\n"
         "stream COUNT [BAUD]    send COUNT bytes of numbered lines (at BAUD; 0: at once)\n"
         "quit                   end vx3sim\n";
}

ControlAnswer runControl(Instrument& inst, std::string_view line) {
  line = trim(line);
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  const std::string_view arg =
      blank == std::string_view::npos ? std::string_view() : trim(line.substr(blank));
  if (word == "status") {
    return ok(statusLine(inst));
  }
  if (word == "help") {
    return ok(
        "status, show, position N, magnetize K [anti], specimen X Y Z, volume V, load WHAT, "
        "auto, fault KIND, noise X, time-scale X, demo on|off, replug, quit");
  }
  if (word == "show") {
    std::string text;
    for (const std::string& l : stateLines(inst)) {
      text += (text.empty() ? "" : " | ") + l;
    }
    return ok(text);
  }
  // With an argument this does not match and the line ends as an unknown command. followAgain runs
  // first because the answer names the step and direction it has set.
  if (word == "auto" && arg.empty()) {
    followAgain(inst);
    std::string text = "auto: step " + std::to_string(inst.step) + ", direction " +
                       std::to_string(inst.magnetizedDirection);
    return ok(text + (inst.magnetizedAnti ? " antiparallel" : ""));
  }
  if (word == "position") {
    return positionCommand(inst, arg);
  }
  if (word == "magnetize") {
    return magnetizeCommand(inst, arg);
  }
  if (word == "specimen") {
    std::vector<double> v;
    if (!parseNumbers(arg, 3, &v)) {
      return error("specimen wants X Y Z");
    }
    inst.config.specimenRemanence = {v[0], v[1], v[2]};
    // Direction 0 marks a remanence that belongs to none of the numbered directions; stateLines
    // then shows it as set by hand.
    inst.magnetizedDirection = 0;
    inst.config.followDemo = false;
    return ok("remanence " + vectorText(inst.config.specimenRemanence));
  }
  if (word == "volume") {
    return numberCommand("volume", arg, 1e-6, &inst.config.specimenVolume);
  }
  if (word == "load") {
    return loadCommand(inst, arg);
  }
  if (word == "fault") {
    return faultCommand(inst, arg);
  }
  if (word == "noise") {
    return numberCommand("noise", arg, 0, &inst.config.noise);
  }
  if (word == "time-scale") {
    return numberCommand("time-scale", arg, 0, &inst.config.timeScale);
  }
  if (word == "demo") {
    if (arg != "on" && arg != "off") {
      return error("demo wants on or off");
    }
    if (arg == "on") {
      followAgain(inst);
    } else {
      inst.config.followDemo = false;
    }
    return ok("demo " + std::string(arg));
  }
  if (word == "replug") {
    // Replies still waiting are dropped and the instrument counts as idle, so the next command's
    // work starts at once.
    inst.vanished = false;
    inst.queue.clear();
    inst.busyUntil = 0;
    ControlAnswer a = ok("replugged");
    a.replug = true;
    return a;
  }
  if (word == "stream") {
    ControlAnswer a = ok("stream");
    if (arg.empty()) {
      return a;  // the main loop adds what is left
    }
    std::vector<double> v;
    // Two numbers are tried first, then one: "1000 9600" gives a count and a rate, "1000" alone
    // leaves the rate at 0.
    const bool two = parseNumbers(arg, 2, &v);
    if (!two && !parseNumbers(arg, 1, &v)) {
      return error("stream wants COUNT [BAUD]");
    }
    // The upper limit keeps the cast to size_t below in range; a fraction is cut off there, 10.7
    // becoming 10.
    if (v[0] < 0 || v[0] > 1e9 || (two && v[1] < 0)) {
      return error("stream wants COUNT >= 0 and BAUD >= 0");
    }
    a.stream = true;
    a.streamCount = static_cast<std::size_t>(v[0]);
    a.streamBaud = two ? v[1] : 0;
    a.text = "ok stream " + std::to_string(a.streamCount);
    return a;
  }
  if (word == "quit") {
    ControlAnswer a = ok("bye");
    a.quit = true;
    return a;
  }
  // An empty line ends here too, with nothing between the quotes.
  return error("unknown command '" + std::string(word) + "' (try help)");
}

}  // namespace sim
