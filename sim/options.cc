/*
 * Reads the command line into a SimConfig and a HostOptions and builds the text of --help, both
 * from the table kOptions. For each argument parseOptions finds the row, settles where the value
 * comes from and calls the row's apply function, which checks the value and stores it. Values are
 * stored as they are met, so a repeated option overrides the earlier one, except --fault, which
 * adds to a list. The first bad argument ends the parsing with a message in *err; what was stored
 * before it stays, so the two structures are not to be used after a false return.
 */
#include "sim/options.h"

#include <cmath>
#include <string_view>

#include "sim/control.h"
#include "sim/fault.h"
#include "sim/numbers.h"

namespace sim {

namespace {

using Apply = bool (*)(const std::string& name, const std::string& value, SimConfig* c,
                       HostOptions* h, std::string* err);

// One option of the command line: its name, its lines in --help (each begins
// with two blanks and ends with a line feed), and what its value does. A flag
// (no value) has takesValue false and is applied with an empty value.
struct Option {
  // With its two dashes, as typed; findOption compares the whole of it.
  std::string_view name;
  bool takesValue;
  std::string_view help;
  // Returns false with a message in *err when it refuses the value, and parseOptions then stops.
  // The name is passed in so that functions shared by several options can put it in their
  // messages.
  Apply apply;
};

// Reads a finite number. The search for "nan" and "inf" decides nothing about acceptance; it only
// picks the clearer message after parseNumber has refused the text.
bool number(const std::string& name, const std::string& value, double* out, std::string* err) {
  if (!parseNumber(value, out)) {
    std::string lower;
    for (char c : value) {
      // Lower case by arithmetic on ASCII letters, independent of the locale: 'N' becomes 'n', so
      // "NaN" and "-INF" are recognized too.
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

// Only reports and passes matched through. Its callers have already stored a value by then, so
// their false return must reach parseOptions.
bool choice(const std::string& name, const std::string& value, bool matched, std::string* err) {
  if (!matched) {
    *err = name + ": unknown value '" + value + "'";
  }
  return matched;
}

bool path(const std::string& name, const std::string& value, std::string* target,
          std::string* err) {
  // An empty value comes from "--dir=" or an empty quoted word. Whether the path exists is not
  // checked here.
  if (value.empty()) {
    *err = name + ": wants a path";
    return false;
  }
  *target = value;
  return true;
}

// A number of 0 or more (above 0 when positive).
bool amount(const std::string& name, const std::string& value, bool positive, double* target,
            std::string* err) {
  // Read into a local first, so a refused value leaves *target as it was.
  double v = 0;
  if (!number(name, value, &v, err)) {
    return false;
  }
  // Tested before the general limit, so that -1 for --volume is told "must be positive" and 0 is
  // refused as well; --noise and --time-scale accept 0.
  if (positive && v <= 0) {
    *err = name + ": must be positive";
    return false;
  }
  if (v < 0) {
    *err = name + ": must be 0 or more";
    return false;
  }
  *target = v;
  return true;
}

bool port(const std::string&, const std::string& value, SimConfig*, HostOptions* h,
          std::string* err) {
  // Compared as text, so "01" and "1.0" are refused although they are the number 1.
  if (value != "1" && value != "2") {
    *err = "--port: wants 1 or 2";
    return false;
  }
  h->port = value == "1" ? 1 : 2;
  return true;
}

bool model(const std::string& name, const std::string& value, SimConfig* c, HostOptions*,
           std::string* err) {
  // An unknown text is stored as Vx3A here and refused by choice on the next line. A further model
  // has to be added in both lines; holder, shape and load are built the same way.
  c->model = value == "vx3" ? Model::Vx3 : Model::Vx3A;
  return choice(name, value, value == "vx3" || value == "vx3a", err);
}

bool holder(const std::string& name, const std::string& value, SimConfig* c, HostOptions*,
            std::string* err) {
  // Manual stands for every other text as well, until the test below sorts out the unknown ones.
  c->holder = value == "auto"       ? Holder::Auto
              : value == "semiauto" ? Holder::SemiAuto
                                    : Holder::Manual;
  return choice(name, value, value == "auto" || value == "semiauto" || value == "manual", err);
}

bool shape(const std::string& name, const std::string& value, SimConfig* c, HostOptions*,
           std::string* err) {
  c->shape = value == "cube" ? SpecimenShape::Cube : SpecimenShape::Cylinder;
  return choice(name, value, value == "cube" || value == "cylinder", err);
}

bool load(const std::string& name, const std::string& value, SimConfig* c, HostOptions*,
          std::string* err) {
  // Sets only what is in the holder at the start; followDemo is left alone, unlike in the control
  // command "load".
  c->load = value == "standard" ? Load::Standard : value == "empty" ? Load::Empty : Load::Specimen;
  return choice(name, value, value == "standard" || value == "empty" || value == "specimen", err);
}

bool mode(const std::string& name, const std::string& value, SimConfig* c, HostOptions*,
          std::string* err) {
  // One capital letter and no more; the size test comes first so that value[0] exists.
  const bool known = value.size() == 1 && value[0] >= 'A' && value[0] <= 'D';
  if (known) {
    // Needs the enumerators A to D to count from 1 without gaps: "C" gives 2 + 1 = 3.
    c->mode = static_cast<MagnetizingMode>(value[0] - 'A' + 1);
  }
  return choice(name, value, known, err);
}

bool seed(const std::string& name, const std::string& value, SimConfig* c, HostOptions*,
          std::string* err) {
  double v = 0;
  if (!number(name, value, &v, err)) {
    return false;
  }
  // Whole numbers up to 2^53 are exact in a double.
  if (v < 0 || v > 9007199254740992.0 || v != std::floor(v)) {
    *err = "--seed: wants a whole number from 0 to 2^53";
    return false;
  }
  // Within range by the test above; casting a negative or too large double to an integer would be
  // undefined.
  c->seed = static_cast<uint64_t>(v);
  return true;
}

// A gain (above 0) or a phase (any number) of the pick-up.
bool pickup(const std::string& name, const std::string& value, double* target, std::string* err) {
  double v = 0;
  if (!number(name, value, &v, err)) {
    return false;
  }
  // The option's name decides the rule: a gain must be above 0, a phase may be negative, as the
  // default of -36 is. An option for a further gain has to begin with "--gain" to be checked.
  if (name.starts_with("--gain") && v <= 0) {
    *err = name + ": must be positive";
    return false;
  }
  *target = v;
  return true;
}

bool specimen(const std::string&, const std::string& value, SimConfig* c, HostOptions*,
              std::string* err) {
  std::vector<double> list;
  // Exactly three numbers, separated by commas or blanks; a list with blanks has to be one
  // argument, so it needs quotes in a shell.
  if (!parseNumbers(value, 3, &list)) {
    *err = "--specimen: wants x,y,z";
    return false;
  }
  c->specimenRemanence = {list[0], list[1], list[2]};
  // No option sets this back to true, so the place of --specimen among the others does not matter.
  c->followDemo = false;  // a remanence given by hand is kept
  return true;
}

bool standard(const std::string&, const std::string& value, SimConfig* c, HostOptions*,
              std::string* err) {
  std::vector<double> list;
  // The size is checked by parseNumbers before list[1] is read. Only the volume must be above 0;
  // the magnetization may have either sign.
  if (!parseNumbers(value, 2, &list) || list[1] <= 0) {
    *err = "--standard: wants M,V";
    return false;
  }
  c->standardMagnetization = list[0];
  c->standardVolume = list[1];
  return true;
}

bool anisotropy(const std::string&, const std::string& value, SimConfig* c, HostOptions*,
                std::string* err) {
  std::vector<double> list;
  if (!parseNumbers(value, 9, &list)) {
    *err = "--anisotropy: wants nine numbers, row by row";
    return false;
  }
  for (std::size_t i = 0; i < 9; ++i) {
    // Row by row: the sixth number, i = 5, goes to row 1, column 2, both counted from 0.
    c->anisotropy[i / 3][i % 3] = list[i];
  }
  return true;
}

// Takes "std:A,B", "auto:" with six numbers, or a bare "A,B", which counts as std. Each form fills
// its own field, so the option may be given twice to set both.
bool holderRemanence(const std::string&, const std::string& value, SimConfig* config, HostOptions*,
                     std::string* err) {
  const std::size_t colon = value.find(':');
  // Without a colon the length is 0 and the kind stays empty, so that the whole value is read as
  // the list.
  const std::string kind = value.substr(0, colon == std::string::npos ? 0 : colon);
  std::vector<double> v;
  const std::string list = colon == std::string::npos ? value : value.substr(colon + 1);
  if (kind == "auto") {
    if (!parseNumbers(list, 6, &v)) {
      *err = "--holder-remanence auto: wants six numbers A1,B1,A2,B2,A3,B3";
      return false;
    }
    for (std::size_t p = 0; p < 3; ++p) {
      // The pairs lie one after the other: p = 1 takes v[2] and v[3], which are A2 and B2.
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

bool fault(const std::string&, const std::string& value, SimConfig* c, HostOptions*,
           std::string* err) {
  Fault f;
  // parseFault puts its reason into *err, and the option's name is then set before it.
  if (!parseFault(value, &f, err)) {
    *err = "--fault: " + *err;
    return false;
  }
  // Added, not replaced, so each --fault on the command line arms one more, in the order given.
  c->faults.push_back(f);
  return true;
}

// The options that set one path, one amount or one pick-up constant.
template <std::string HostOptions::*field>
bool pathOf(const std::string& name, const std::string& value, SimConfig*, HostOptions* h,
            std::string* err) {
  // The member to set is a template argument, so each use is an ordinary function that fits
  // Option::apply without carrying data of its own.
  return path(name, value, &(h->*field), err);
}

// positive is fixed per option in the table: true for --volume, false for --time-scale and
// --noise.
template <double SimConfig::*field, bool positive>
bool amountOf(const std::string& name, const std::string& value, SimConfig* c, HostOptions*,
              std::string* err) {
  return amount(name, value, positive, &(c->*field), err);
}

// Needs no such switch, since pickup tells gains from phases by the name.
template <double SimConfig::*field>
bool pickupOf(const std::string& name, const std::string& value, SimConfig* c, HostOptions*,
              std::string* err) {
  return pickup(name, value, &(c->*field), err);
}

// In the order of --help. The help of --fault is followed by the fault kinds.
constexpr std::string_view kFaultOption = "--fault";
// A new option needs only a row here to be parsed and listed. The help of --fault alone ends in
// blanks without a line feed, because helpText puts the kinds and the line feed after it.
const Option kOptions[] = {
    {"--port", true, "  --port 1|2               name the link COM1 (default) or COM2\n", port},
    {"--dir", true, "  --dir DIR                put the link in DIR (default: current directory)\n",
     pathOf<&HostOptions::dir>},
    {"--control", true,
     "  --control PATH           control socket (default: vx3sim.ctl beside the link)\n",
     pathOf<&HostOptions::control>},
    {"--pidfile", true, "  --pidfile PATH           write the process id to PATH\n",
     pathOf<&HostOptions::pidfile>},
    {"--iarm-file", true,
     "  --iarm-file PATH         orvik's recovery table, which the demo follows\n"
     "                           (default: IARM6.TMP beside the link)\n",
     pathOf<&HostOptions::table>},
    {"--model", true,
     "  --model vx3|vx3a         VX-3A with manipulator (default) or VX-3 without\n", model},
    {"--holder", true,
     "  --holder auto|semiauto|manual  holder type the program uses (default auto)\n", holder},
    {"--shape", true, "  --shape cylinder|cube    specimen shape (default cylinder)\n", shape},
    {"--time-scale", true,
     "  --time-scale X           multiply measuring and movement times (default 0:\n"
     "                           immediate; 1: as the instrument, 10 s a measurement)\n",
     amountOf<&SimConfig::timeScale, false>},
    {"--noise", true,
     "  --noise X                noise of each reading, instrument units (default 0)\n",
     amountOf<&SimConfig::noise, false>},
    {"--seed", true, "  --seed N                 seed of the noise and garbling (default 1)\n",
     seed},
    {"--specimen", true,
     "  --specimen X,Y,Z         remanence of the specimen, A/m (kept: no demo)\n", specimen},
    {"--volume", true, "  --volume V               specimen volume, ccm (default 10)\n",
     amountOf<&SimConfig::specimenVolume, true>},
    {"--standard", true,
     "  --standard M,V           calibration standard, A/m and ccm (default 10,10)\n", standard},
    {"--load", true, "  --load specimen|standard|empty  what is in the holder at start\n", load},
    {"--anisotropy", true,
     "  --anisotropy A11,...,A33 remanence tensor for magnetizing, A/m, row by row\n", anisotropy},
    {"--mode", true,
     "  --mode A|B|C|D           magnetizing mode of the demo without a recovery\n"
     "                           table (default A)\n",
     mode},
    {"--no-demo", false, "  --no-demo                never magnetize the specimen by itself\n",
     [](const std::string&, const std::string&, SimConfig* c, HostOptions*, std::string*) {
       c->followDemo = false;
       return true;
     }},
    {"--phase-high", true,
     "  --phase-high DEG         true pick-up phase at high speed (default -36)\n",
     pickupOf<&SimConfig::phaseHigh>},
    {"--gain-high", true, "  --gain-high G            true gain at high speed (default 6.75)\n",
     pickupOf<&SimConfig::gainHigh>},
    {"--phase-low", true,
     "  --phase-low DEG          true pick-up phase at low speed (default 73.5)\n",
     pickupOf<&SimConfig::phaseLow>},
    {"--gain-low", true, "  --gain-low G             true gain at low speed (default 71.5)\n",
     pickupOf<&SimConfig::gainLow>},
    {"--holder-remanence", true,
     "  --holder-remanence std:A,B | auto:A1,B1,A2,B2,A3,B3\n"
     "                           holder remanence moments in the pick-up frame\n",
     holderRemanence},
    {kFaultOption, true,
     "  --fault FAULT            a fault in the first reply it hits; repeatable.\n"
     "                           FAULT: KIND [ARG] [COMMAND], KIND one of\n"
     "                           ",
     fault},
    {"--firmware", true, "  --firmware TEXT          reply to Ctrl P\n",
     [](const std::string&, const std::string& v, SimConfig* c, HostOptions*, std::string*) {
       c->firmware = v;
       return true;
     }},
    {"--help", false, "  --help                   this text\n",
     [](const std::string&, const std::string&, SimConfig*, HostOptions* h, std::string*) {
       // Only a flag: parsing goes on, so a wrong option after --help is still an error. --version
       // behaves the same.
       h->help = true;
       return true;
     }},
    {"--version", false, "  --version                the suite's version\n",
     [](const std::string&, const std::string&, SimConfig*, HostOptions* h, std::string*) {
       h->version = true;
       return true;
     }},
};

// Returns a pointer into the static table, or nullptr. Names must match in full; there are no
// abbreviations.
const Option* findOption(std::string_view name) {
  for (const Option& o : kOptions) {
    if (o.name == name) {
      return &o;
    }
  }
  return nullptr;
}

// "--name=value" and "--name" both name the option --name.
std::string optionName(const std::string& arg) {
  // Without "=" find gives npos and the whole argument is returned: "--noise=0.1" and "--noise"
  // both give "--noise".
  return arg.substr(0, arg.find('='));
}

}  // namespace

// Takes the arguments without the program's name, since each entry is read as an option. An empty
// list succeeds and leaves both structures as they came.
bool parseOptions(const std::vector<std::string>& args, SimConfig* config, HostOptions* host,
                  std::string* err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (!name.starts_with("--")) {
      // The only short option. Other words with one dash are unknown options, while a lone "-" is
      // reported as an unexpected argument.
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
    const std::size_t eq = name.find('=');
    // Kept apart from the value itself, because "--firmware=" gives an empty value, which is not
    // the same as giving none.
    const bool inlineValue = eq != std::string::npos;
    if (inlineValue) {
      // Split at the first "=", so the value may hold more of them: "--firmware=a=b" gives "a=b".
      // The value must be copied before name is cut short on the next line.
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Option* option = findOption(name);
    if (option == nullptr) {
      *err = "unknown option " + name + " (see --help)";
      return false;
    }
    // Also refuses "--no-demo=", where the value is empty.
    if (!option->takesValue && inlineValue) {
      *err = name + " takes no value";
      return false;
    }
    if (option->takesValue && !inlineValue) {
      // The next word is the value, unless it is the next option.
      const Option* next = i + 1 < args.size() ? findOption(optionName(args[i + 1])) : nullptr;
      // A following word that names an option means the value was forgotten: "--dir --noise=1" is
      // an error. A flag counts only when it stands alone, without "=". Words that name no option
      // pass as values even with a dash, so "--phase-high -36" works.
      if (i + 1 >= args.size() ||
          (next != nullptr && (next->takesValue || next->name == args[i + 1]))) {
        *err = name + ": missing value";
        return false;
      }
      // Steps over the value, so that the loop does not read it as the next option.
      value = args[++i];
    }
    if (!option->apply(name, value, config, host, err)) {
      return false;
    }
  }
  return true;
}

std::string helpText() {
  std::string text =
      "Usage: vx3sim [OPTION]...\n"
      "       vx3sim ctl [--dir DIR | --control PATH] COMMAND [ARG]...\n"
      "       vx3sim console [--dir DIR | --control PATH]\n"
      "The simulated VX-3 / VX-3A magnetometer. Opens a pseudo-terminal, links COM1\n"
      "(or COM2) in its directory to it and answers there as the instrument does, at\n"
      "19200 baud, 8N1. Ends on SIGTERM, SIGINT or the control command quit, removing\n"
      "its link and control socket.\n"
      "\n";
  for (const Option& o : kOptions) {
    text += o.help;
    // The kinds come from faultKindsText and are not written out in the table, so the help follows
    // the list kept with the faults.
    if (o.name == kFaultOption) {
      text += faultKindsText();
      text += "\n";
    }
  }
  text +=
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
  // Built from the command table of the control channel, so a command added there appears here
  // without a change to this text.
  text += controlHelpText();
  return text;
}

}  // namespace sim
