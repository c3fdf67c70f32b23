/*
 * Turns one text line of the control channel into changes to an Instrument and a one-line answer.
 * runControl trims the line, splits it at the first blank, finds the word in kCommands and calls
 * that row's function with the rest. The functions check their argument before they touch the
 * instrument, so an "error" answer leaves it as it was. Quit, replug and stream also set flags in
 * the ControlAnswer, which the caller has to act on. Both help texts are built from the same
 * table, so a new row is found by lookup and listed in them together.
 */
#include "sim/control.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "sim/fault.h"
#include "sim/numbers.h"

namespace sim {

namespace {

// Returns a view into the caller's text, so it lives no longer than that text. Line ends are taken
// off at the back only; a line of nothing but "\r\n" becomes empty.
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
  // %g keeps six significant digits, so three numbers fit the buffer with room to spare: 0.5, -2
  // and 1e7 give "0.5 -2 1e+07".
  std::snprintf(buf, sizeof buf, "%g %g %g", v[0], v[1], v[2]);
  return buf;
}

// The answer is one line on the socket: a carriage return, line feed or other
// control character echoed from the command would break it for the client.
std::string oneLine(std::string text) {
  for (char& c : text) {
    // Without the cast, bytes above 0x7f would be negative where char is signed, and UTF-8 text
    // would turn into question marks.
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
  // The number comes as a double, so 2.5 has to be refused by comparing it with its floor, 2.
  // After these tests the cast to int is exact.
  if (!parseNumber(arg, &p) || p < 1 || p > 6 || p != std::floor(p)) {
    return error("position wants 1..6");
  }
  setPosition(inst.follower, static_cast<int>(p));
  return ok("position " + std::to_string(static_cast<int>(p)));
}

// A minus sign and the word "anti" each reverse the direction, so together they cancel: "-3" calls
// magnetize with 3 and true, "-3 anti" with 3 and false.
ControlAnswer magnetizeCommand(Instrument& inst, std::string_view arg) {
  bool anti = false;
  const std::size_t blank = arg.find(' ');
  // With no blank the length is npos, and the whole argument is the number.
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
  // Holds for "load specimen" too: the demo takes up again only with "auto" or "demo on".
  inst.config.followDemo = false;
  return ok("load " + std::string(arg));
}

ControlAnswer faultCommand(Instrument& inst, std::string_view arg) {
  // "clear" is tested before parseFault, since it is no fault kind. It empties the whole list,
  // while each other fault command adds one entry to it.
  if (arg == "clear") {
    inst.config.faults.clear();
    return ok("faults cleared");
  }
  Fault f;
  std::string err;
  if (!parseFault(arg, &f, &err)) {
    return error(err);
  }
  inst.config.faults.push_back(f);
  return ok("fault " + std::string(faultName(f.kind)) + " armed");
}

// Writes *target only once the value has passed. The limit low is itself allowed: 0 is good for
// noise and time-scale, while the volume's limit of 1e-6 keeps it above zero.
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

ControlAnswer statusCommand(Instrument& inst, std::string_view) {
  return ok(statusLine(inst));
}

ControlAnswer showCommand(Instrument& inst, std::string_view) {
  std::string text;
  // The answer must stay on one line, so the state lines are joined with " | ": lines A and B
  // become "ok A | B".
  for (const std::string& l : stateLines(inst)) {
    text += (text.empty() ? "" : " | ") + l;
  }
  return ok(text);
}

ControlAnswer specimenCommand(Instrument& inst, std::string_view arg) {
  std::vector<double> v;
  if (!parseNumbers(arg, 3, &v)) {
    return error("specimen wants X Y Z");
  }
  inst.config.specimenRemanence = {v[0], v[1], v[2]};
  // Direction 0 lies outside 1..6 and marks a remanence given by its components, not made by a
  // field.
  inst.magnetizedDirection = 0;
  inst.config.followDemo = false;
  return ok("remanence " + vectorText(inst.config.specimenRemanence));
}

ControlAnswer unknownCommand(std::string_view word) {
  return error("unknown command '" + std::string(word) + "' (try help)");
}

ControlAnswer autoCommand(Instrument& inst, std::string_view arg) {
  // "auto" takes no argument; with one it is answered like an unknown word, before followAgain can
  // change anything.
  if (!arg.empty()) {
    return unknownCommand("auto");
  }
  // Must come before the text is built, which reports the step and direction as they stand
  // afterwards.
  followAgain(inst);
  std::string text = "auto: step " + std::to_string(inst.step) + ", direction " +
                     std::to_string(inst.magnetizedDirection);
  return ok(text + (inst.magnetizedAnti ? " antiparallel" : ""));
}

ControlAnswer demoCommand(Instrument& inst, std::string_view arg) {
  if (arg != "on" && arg != "off") {
    return error("demo wants on or off");
  }
  if (arg == "on") {
    followAgain(inst);
  } else {
    // Stops the following only; the load and the specimen's remanence stay as they are.
    inst.config.followDemo = false;
  }
  return ok("demo " + std::string(arg));
}

ControlAnswer replugCommand(Instrument& inst, std::string_view) {
  inst.vanished = false;
  // Replies queued before the device vanished must not come out after its return, and the busy
  // time is dropped with them so that the next command need not wait for old work.
  inst.queue.clear();
  inst.busyUntil = 0;
  ControlAnswer a = ok("replugged");
  a.replug = true;
  return a;
}

ControlAnswer streamCommand(Instrument&, std::string_view arg) {
  ControlAnswer a = ok("stream");
  if (arg.empty()) {
    return a;  // the main loop adds what is left
  }
  std::vector<double> v;
  // parseNumbers fails when the count differs, so "1000 9600" is taken here and "1000" alone falls
  // through to the second try.
  const bool two = parseNumbers(arg, 2, &v);
  if (!two && !parseNumbers(arg, 1, &v)) {
    return error("stream wants COUNT [BAUD]");
  }
  // The upper limit also keeps the cast to size_t below in range.
  if (v[0] < 0 || v[0] > 1e9 || (two && v[1] < 0)) {
    return error("stream wants COUNT >= 0 and BAUD >= 0");
  }
  a.stream = true;
  // The cast drops a fraction, so 10.7 becomes 10; the answer gives the count really used.
  a.streamCount = static_cast<std::size_t>(v[0]);
  a.streamBaud = two ? v[1] : 0;
  a.text = "ok stream " + std::to_string(a.streamCount);
  return a;
}

ControlAnswer quitCommand(Instrument&, std::string_view) {
  ControlAnswer a = ok("bye");
  // Nothing is ended here: the flag returns with the text, so the caller can still send the
  // answer.
  a.quit = true;
  return a;
}

// One command of the control channel: what it takes, its lines in the help of
// --help (lines after the first go under the first's text), its lines in the
// console's list (empty: named on the console's last line only), and what it does.
struct Command {
  // The part before the first blank is the word that runControl compares, so changing it renames
  // the command.
  std::string_view usage;
  std::string_view help;
  std::string_view consoleHelp;
  ControlAnswer (*run)(Instrument& inst, std::string_view arg);
};

// Rows appear in the help in this order, and lookup takes the first match, so each first word must
// be unique. "help" has no row; runControl answers it itself.
const Command kCommands[] = {
    {"status", "the state of the instrument on one line", "", statusCommand},
    {"show", "what is in the holder, its field, the faults (' | ' lines)", "", showCommand},
    {"position N", "the holder position of the next measurement, 1..6",
     "the next holder position, 1..6", positionCommand},
    {"magnetize K [anti]", "magnetize in direction K 1..6 (or -K antiparallel);\nheld until auto",
     "by hand, K 1..6; held until auto", magnetizeCommand},
    {"specimen X Y Z", "the specimen's remanence, A/m; held until auto",
     "remanence by hand, A/m; held until auto", specimenCommand},
    {"volume V", "the specimen's volume, ccm", "",
     [](Instrument& inst, std::string_view arg) {
       return numberCommand("volume", arg, 1e-6, &inst.config.specimenVolume);
     }},
    {"load WHAT", "specimen, standard or empty holder; held until auto",
     "standard before calibration (orvik F5),\nempty before holder correction (orvik F9)",
     loadCommand},
    {"auto", "the specimen back in, magnetized for orvik's next step,\nand so on by itself",
     "the specimen back, magnetized for orvik's\nnext step, and so on by itself", autoCommand},
    {"fault KIND [ARG] [CMD]", "inject a fault in the next reply (fault clear: none)",
     "the next reply goes wrong: noreply, late S,\ngarble, truncate, error, overflow, moveerror,\n"
     "nomarker, drop N, vanish; fault clear",
     faultCommand},
    {"noise X", "noise of each reading, instrument units", "",
     [](Instrument& inst, std::string_view arg) {
       return numberCommand("noise", arg, 0, &inst.config.noise);
     }},
    {"time-scale X", "multiply measuring and movement times by X", "",
     [](Instrument& inst, std::string_view arg) {
       return numberCommand("time-scale", arg, 0, &inst.config.timeScale);
     }},
    {"demo on|off", "the same as auto / hold the field as it is", "", demoCommand},
    {"replug", "the device comes back after a vanish fault", "the device back after vanish",
     replugCommand},
    {"stream COUNT [BAUD]", "send COUNT bytes of numbered lines (at BAUD; 0: at once)", "",
     streamCommand},
    {"quit", "end vx3sim", "end the simulator", quitCommand},
};

std::string_view wordOf(std::string_view usage) {
  return usage.substr(0, usage.find(' '));
}

// The usage in a column of width blanks, then the text; the text's later lines
// go under its first, indented by indent.
std::string helpLines(std::string_view usage, std::string_view text, std::size_t width,
                      std::size_t indent, std::string_view margin) {
  std::string out(margin);
  out += usage;
  // The test keeps the subtraction from wrapping below zero. A usage that fills the column still
  // gets one blank: the fault usage, 22 characters, overruns the console's width of 20.
  out += std::string(usage.size() < width ? width - usage.size() : 1, ' ');
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    out += std::string(text.substr(0, end)) + "\n" + std::string(margin) + std::string(indent, ' ');
    text.remove_prefix(end + 1);
  }
  return out + std::string(text) + "\n";
}

}  // namespace

std::string controlHelpText() {
  // One more than the longest usage, so all texts start in the same column.
  constexpr std::size_t kUsageWidth = 23;
  std::string text;
  for (const Command& c : kCommands) {
    text += helpLines(c.usage, c.help, kUsageWidth, kUsageWidth, "");
  }
  return text;
}

std::string consoleHelpText() {
  // The console's pane is 69 columns wide.
  constexpr std::size_t kUsageWidth = 20;
  constexpr std::size_t kLineWidth = 68;
  std::string text = "Commands (Enter sends; exit or Ctrl+D leaves the console):\n";
  std::string rest = "  ";
  // Where the current line begins within rest; the size less this is the line's length so far.
  std::size_t restLine = 0;
  auto addToRest = [&](std::string_view usage, std::string_view after) {
    // The present rows come to 67 with "help" and its line feed, so they just stay on one line.
    if (rest.size() - restLine + usage.size() + after.size() > kLineWidth) {
      rest.pop_back();  // the blank after the comma
      rest += "\n  ";
      restLine = rest.size() - 2;
    }
    rest += std::string(usage) + std::string(after);
  };
  for (const Command& c : kCommands) {
    if (!c.consoleHelp.empty()) {
      text += helpLines(c.usage, c.consoleHelp, kUsageWidth, kUsageWidth, "  ");
    } else {
      addToRest(c.usage, ", ");
    }
  }
  addToRest("help", "\n");
  return text + rest;
}

ControlAnswer runControl(Instrument& inst, std::string_view line) {
  line = trim(line);
  const std::size_t blank = line.find(' ');
  const std::string_view word = line.substr(0, blank);
  // substr would throw at npos, so a line without a blank gets an empty argument here.
  const std::string_view arg =
      blank == std::string_view::npos ? std::string_view() : trim(line.substr(blank));
  if (word == "help") {
    std::string list;
    for (const Command& c : kCommands) {
      list += (list.empty() ? "" : ", ") + std::string(c.usage);
    }
    return ok(list);
  }
  for (const Command& c : kCommands) {
    // The whole word must match, in lower case; an empty line matches no row and is answered as an
    // unknown command.
    if (word == wordOf(c.usage)) {
      return c.run(inst, arg);
    }
  }
  return unknownCommand(word);
}

}  // namespace sim
