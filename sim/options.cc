/*
 * Turns the command line into simulator settings and host settings, and holds the help text.
 * parseOptions splits each argument into a name and a value, deals with the options that take no
 * value itself, and passes the others to apply, which checks the value and stores it. Arguments
 * are handled from left to right and the first error ends the reading, with its message in *err.
 * Settings stored before that error stay in place, so the results are meant for use only after
 * success.
 */
#include "sim/options.h"

#include <cmath>

#include "sim/control.h"
#include "sim/fault.h"
#include "sim/numbers.h"

namespace sim {

namespace {

// An option with a value needs an entry here as well as a branch in apply: parseOptions refuses
// names that are not listed. The list also tells it when the word after an option is another
// option and not a value.
constexpr const char* kValueOptions[] = {
    "--port",
    "--dir",
    "--control",
    "--pidfile",
    "--iarm-file",
    "--firmware",
    "--model",
    "--holder",
    "--shape",
    "--load",
    "--mode",
    "--time-scale",
    "--noise",
    "--volume",
    "--seed",
    "--phase-high",
    "--gain-high",
    "--phase-low",
    "--gain-low",
    "--specimen",
    "--standard",
    "--anisotropy",
    "--holder-remanence",
    "--fault",
};

bool takesValue(const std::string& name) {
  for (const char* known : kValueOptions) {
    if (name == known) {
      return true;
    }
  }
  return false;
}

// "--name=value" and "--name" both name the option --name.
std::string optionName(const std::string& arg) {
  // Without an equals sign find gives npos, and substr then returns the whole argument.
  return arg.substr(0, arg.find('='));
}

// parseNumber refuses the value either way; the lower-case copy only picks the message, so that
// "INF" is reported as not finite and "abc" as not a number.
bool number(const std::string& name, const std::string& value, double* out, std::string* err) {
  if (!parseNumber(value, out)) {
    std::string lower;
    for (char c : value) {
      lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    const bool infinite =
        lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos;
    *err = infinite ? name + ": wants a finite number, not '" + value + "'"
                    : name + ": not a number: '" + value + "'";
    return false;
  }
  return true;
}

// The word before the colon chooses the target. Without a colon kind is empty and the whole value
// is the list, so "1,2" means the same as "std:1,2". The config changes only once the whole list
// has been read.
bool holderRemanence(const std::string& value, SimConfig* config, std::string* err) {
  const std::size_t colon = value.find(':');
  const std::string kind = value.substr(0, colon == std::string::npos ? 0 : colon);
  std::vector<double> v;
  const std::string list = colon == std::string::npos ? value : value.substr(colon + 1);
  if (kind == "auto") {
    if (!parseNumbers(list, 6, &v)) {
      *err = "--holder-remanence auto: wants six numbers A1,B1,A2,B2,A3,B3";
      return false;
    }
    for (std::size_t p = 0; p < 3; ++p) {
      // Pairs are taken in order: "auto:1,2,3,4,5,6" stores {1,2}, {3,4} and {5,6}.
      config->holderAuto[p] = {v[2 * p], v[2 * p + 1]};
    }
    return true;
  }
  if ((kind == "std" || kind.empty()) && parseNumbers(list, 2, &v)) {
    config->holderStd = {v[0], v[1]};
    return true;
  }
  *err = "--holder-remanence: wants std:A,B or auto:A1,B1,A2,B2,A3,B3";
  return false;
}

// Hands matched back, so that a branch of apply can end with this call whether or not the value
// was known.
bool choice(const std::string& name, const std::string& value, bool matched, std::string* err) {
  if (!matched) {
    *err = name + ": unknown value '" + value + "'";
  }
  return matched;
}

// Expects a name without its "=value" part. Giving an option again overwrites its earlier value,
// except --fault, which adds to a list.
bool apply(const std::string& name, const std::string& value, SimConfig* c, HostOptions* h,
           std::string* err) {
  double v = 0;
  std::vector<double> list;
  // Only the path options are checked for an empty value here. Number options fail on one in their
  // own parsing, while --firmware accepts it.
  if ((name == "--dir" || name == "--control" || name == "--pidfile" || name == "--iarm-file") &&
      value.empty()) {
    *err = name + ": wants a path";
    return false;
  }
  if (name == "--port") {
    if (value != "1" && value != "2") {
      *err = "--port: wants 1 or 2";
      return false;
    }
    h->port = value == "1" ? 1 : 2;
  } else if (name == "--dir") {
    h->dir = value;
  } else if (name == "--control") {
    h->control = value;
  } else if (name == "--pidfile") {
    h->pidfile = value;
  } else if (name == "--iarm-file") {
    h->table = value;
  } else if (name == "--firmware") {
    c->firmware = value;
  } else if (name == "--model") {
    // An unknown word falls through to the last alternative and is stored before choice refuses
    // it. The same holds for --holder, --shape and --load, so a new value must be added to both
    // the assignment and the test.
    c->model = value == "vx3" ? Model::Vx3 : Model::Vx3A;
    return choice(name, value, value == "vx3" || value == "vx3a", err);
  } else if (name == "--holder") {
    c->holder = value == "auto"       ? Holder::Auto
                : value == "semiauto" ? Holder::SemiAuto
                                      : Holder::Manual;
    return choice(name, value, value == "auto" || value == "semiauto" || value == "manual", err);
  } else if (name == "--shape") {
    c->shape = value == "cube" ? SpecimenShape::Cube : SpecimenShape::Cylinder;
    return choice(name, value, value == "cube" || value == "cylinder", err);
  } else if (name == "--load") {
    c->load = value == "standard" ? Load::Standard
              : value == "empty"  ? Load::Empty
                                  : Load::Specimen;
    return choice(name, value, value == "standard" || value == "empty" || value == "specimen", err);
  } else if (name == "--mode") {
    const bool known = value.size() == 1 && value[0] >= 'A' && value[0] <= 'D';
    if (known) {
      // Relies on the modes being numbered from 1 in the order of their letters: 'C' gives 3. The
      // cast is made only for a known letter, so a bad one leaves the mode as it was.
      c->mode = static_cast<MagnetizingMode>(value[0] - 'A' + 1);
    }
    return choice(name, value, known, err);
  } else if (name == "--time-scale" || name == "--noise" || name == "--volume") {
    if (!number(name, value, &v, err)) {
      return false;
    }
    // A volume must be above 0, while 0 is a valid time scale (every reply due at once) and a
    // valid noise level (none). The test below is therefore for those two.
    if (name == "--volume" && v <= 0) {
      *err = name + ": must be positive";
      return false;
    }
    if (v < 0) {
      *err = name + ": must be 0 or more";
      return false;
    }
    (name == "--time-scale" ? c->timeScale : name == "--noise" ? c->noise : c->specimenVolume) = v;
  } else if (name == "--seed") {
    // The seed is read as a double like the other numbers, so "1e3" is accepted as 1000. The range
    // is checked before the cast, since converting a negative or too large double to an integer is
    // undefined.
    if (!number(name, value, &v, err)) {
      return false;
    }
    // Whole numbers up to 2^53 are exact in a double.
    if (v < 0 || v > 9007199254740992.0 || v != std::floor(v)) {
      *err = "--seed: wants a whole number from 0 to 2^53";
      return false;
    }
    c->seed = static_cast<uint64_t>(v);
  } else if (name == "--phase-high" || name == "--gain-high" || name == "--phase-low" ||
             name == "--gain-low") {
    if (!number(name, value, &v, err)) {
      return false;
    }
    // Phases may be any finite angle, negative ones included; only the gains have a lower limit.
    if (name.starts_with("--gain") && v <= 0) {
      *err = name + ": must be positive";
      return false;
    }
    (name == "--phase-high"  ? c->phaseHigh
     : name == "--gain-high" ? c->gainHigh
     : name == "--phase-low" ? c->phaseLow
                             : c->gainLow) = v;
  } else if (name == "--specimen") {
    if (!parseNumbers(value, 3, &list)) {
      *err = "--specimen: wants x,y,z";
      return false;
    }
    c->specimenRemanence = {list[0], list[1], list[2]};
    c->followDemo = false;  // a remanence given by hand is kept
  } else if (name == "--standard") {
    // list[1] is read only after parseNumbers has confirmed two items. The volume must be
    // positive, but the magnetization may have either sign or be 0.
    if (!parseNumbers(value, 2, &list) || list[1] <= 0) {
      *err = "--standard: wants M,V";
      return false;
    }
    c->standardMagnetization = list[0];
    c->standardVolume = list[1];
  } else if (name == "--anisotropy") {
    if (!parseNumbers(value, 9, &list)) {
      *err = "--anisotropy: wants nine numbers, row by row";
      return false;
    }
    for (std::size_t i = 0; i < 9; ++i) {
      // The nine numbers fill the tensor row by row: the sixth, i = 5, goes to row 1, column 2,
      // counted from 0.
      c->anisotropy[i / 3][i % 3] = list[i];
    }
  } else if (name == "--holder-remanence") {
    return holderRemanence(value, c, err);
  } else if (name == "--fault") {
    Fault f;
    // parseFault writes its own message, and the option's name is put in front of it.
    if (!parseFault(value, &f, err)) {
      *err = "--fault: " + *err;
      return false;
    }
    // Faults are kept in the order given on the command line.
    c->faults.push_back(f);
  } else {
    *err = "unknown option " + name + " (see --help)";
    // Reached by a name that is in kValueOptions but has no branch above.
    return false;
  }
  return true;
}

}  // namespace

// A request for help does not end the reading: host->help is set and the remaining arguments are
// still checked, so a later mistake makes the call fail all the same.
bool parseOptions(const std::vector<std::string>& args, SimConfig* config, HostOptions* host,
                  std::string* err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // "-h" is the only argument accepted without two dashes. A lone "-" is reported as an
    // unexpected argument, not as an option.
    if (!name.starts_with("--")) {
      if (name == "-h") {
        host->help = true;
        continue;
      }
      *err = name.starts_with("-") && name.size() > 1
                 ? "unknown option " + name + " (see --help)"
                 : "unexpected argument '" + name + "': vx3sim takes options only (see --help)";
      return false;
    }
    std::string value;
    // The split is at the first equals sign, so "--dir=a=b" gives the value "a=b". inlineValue is
    // kept because "--firmware=" gives an empty value, which differs from giving none.
    const std::size_t eq = name.find('=');
    const bool inlineValue = eq != std::string::npos;
    if (inlineValue) {
      // The value must be copied out before the next line cuts it off the name.
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "--help" || name == "--no-demo") {
      if (inlineValue) {
        *err = name + " takes no value";
        return false;
      }
      if (name == "--help") {
        host->help = true;
      } else {
        config->followDemo = false;
      }
      continue;
    }
    if (!takesValue(name)) {
      *err = "unknown option " + name + " (see --help)";
      return false;
    }
    // Only known options count as the next option, so "--phase-high -36" works although the value
    // begins with a dash. "--dir --port=2" is a missing value, since optionName strips "=2" before
    // the lookup. A value spelled like an option can still be given after an equals sign.
    if (!inlineValue) {
      // The next word is the value, unless it is the next option.
      if (i + 1 >= args.size() || takesValue(optionName(args[i + 1])) || args[i + 1] == "--help" ||
          args[i + 1] == "--no-demo") {
        *err = name + ": missing value";
        return false;
      }
      // Moves i on to the value, so that the loop does not read it as an argument of its own.
      value = args[++i];
    }
    if (!apply(name, value, config, host, err)) {
      return false;
    }
  }
  return true;
}

// The fault kinds and control commands are fetched from the functions that describe them, but the
// options and their defaults are written out here. A new option or a changed default has to be
// entered by hand.
std::string helpText() {
  std::string text =
      "Usage: vx3sim [OPTION]...\n"
      "       vx3sim ctl [--dir DIR | --control PATH] COMMAND [ARG]...\n"
      "       vx3sim console [--dir DIR | --control PATH]\n"
      "The simulated VX-3 / VX-3A magnetometer. Opens a pseudo-terminal, links COM1\n"
      "(or COM2) in its directory to it and answers there as the instrument does, at\n"
      "19200 baud, 8N1. Ends on SIGTERM, SIGINT or the control command quit, removing\n"
      "its link and control socket.\n"
      "\n"
      "  --port 1|2               name the link COM1 (default) or COM2\n"
      "  --dir DIR                put the link in DIR (default: current directory)\n"
      "  --control PATH           control socket (default: vx3sim.ctl beside the link)\n"
      "  --pidfile PATH           write the process id to PATH\n"
      "  --iarm-file PATH         orvik's recovery table, which the demo follows\n"
      "                           (default: IARM6.TMP beside the link)\n"
      "  --model vx3|vx3a         VX-3A with manipulator (default) or VX-3 without\n"
      "  --holder auto|semiauto|manual  holder type the program uses (default auto)\n"
      "  --shape cylinder|cube    specimen shape (default cylinder)\n"
      "  --time-scale X           multiply measuring and movement times (default 0:\n"
      "                           immediate; 1: as the instrument, 10 s a measurement)\n"
      "  --noise X                noise of each reading, instrument units (default 0)\n"
      "  --seed N                 seed of the noise and garbling (default 1)\n"
      "  --specimen X,Y,Z         remanence of the specimen, A/m (kept: no demo)\n"
      "  --volume V               specimen volume, ccm (default 10)\n"
      "  --standard M,V           calibration standard, A/m and ccm (default 10,10)\n"
      "  --load specimen|standard|empty  what is in the holder at start\n"
      "  --anisotropy A11,...,A33 remanence tensor for magnetizing, A/m, row by row\n"
      "  --mode A|B|C|D           magnetizing mode of the demo without a recovery\n"
      "                           table (default A)\n"
      "  --no-demo                never magnetize the specimen by itself\n"
      "  --phase-high DEG         true pick-up phase at high speed (default -36)\n"
      "  --gain-high G            true gain at high speed (default 6.75)\n"
      "  --phase-low DEG          true pick-up phase at low speed (default 73.5)\n"
      "  --gain-low G             true gain at low speed (default 71.5)\n"
      "  --holder-remanence std:A,B | auto:A1,B1,A2,B2,A3,B3\n"
      "                           holder remanence moments in the pick-up frame\n"
      "  --fault FAULT            a fault in the first reply it hits; repeatable.\n"
      "                           FAULT: KIND [ARG] [COMMAND], KIND one of\n"
      "                           ";
  // The literal before this ends in the indentation of the description column, so the list of
  // kinds starts in line with the text above it.
  text += faultKindsText();
  text +=
      "\n"
      "  --firmware TEXT          reply to Ctrl P\n"
      "  --help                   this text\n"
      "\n"
      "By default the demo magnetizes the specimen by itself: each measurement is\n"
      "made in the field of the step that orvik measures next by its recovery table\n"
      "IARM6.TMP (without one, the next step after each complete set of positions).\n"
      "A magnetize, specimen or load command holds until auto.\n"
      "\n"
      "vx3sim ctl sends one control command to the simulator running in DIR (default:\n"
      "the current directory) and prints its answer; the exit status is 0 for an\n"
      "answer beginning \"ok\", 1 otherwise. vx3sim console is the same at a prompt,\n"
      "with the state of the instrument shown above it.\n"
      "\n"
      "Control commands (one line each on the control socket, one line answered):\n";
  text += controlHelpText();
  return text;
}

}  // namespace sim
