#include "sim/options.h"

#include <cmath>

#include "sim/control.h"
#include "sim/fault.h"
#include "sim/numbers.h"

namespace sim {

namespace {

bool number(const std::string& name, const std::string& value, double* out, std::string* err) {
  if (!parseNumber(value, out)) {
    *err = name + ": not a number: '" + value + "'";
    return false;
  }
  return true;
}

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

bool choice(const std::string& name, const std::string& value, bool matched, std::string* err) {
  if (!matched) {
    *err = name + ": unknown value '" + value + "'";
  }
  return matched;
}

bool apply(const std::string& name, const std::string& value, SimConfig* c, HostOptions* h,
           std::string* err) {
  double v = 0;
  std::vector<double> list;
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
  } else if (name == "--firmware") {
    c->firmware = value;
  } else if (name == "--model") {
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
      c->mode = static_cast<MagnetizingMode>(value[0] - 'A' + 1);
    }
    return choice(name, value, known, err);
  } else if (name == "--time-scale" || name == "--noise" || name == "--volume") {
    if (!number(name, value, &v, err)) {
      return false;
    }
    if (v < 0 || (name == "--volume" && v == 0)) {
      *err = name + ": must be positive";
      return false;
    }
    (name == "--time-scale" ? c->timeScale : name == "--noise" ? c->noise : c->specimenVolume) = v;
  } else if (name == "--seed") {
    if (!number(name, value, &v, err)) {
      return false;
    }
    c->seed = static_cast<uint64_t>(std::fabs(v));
  } else if (name == "--phase-high" || name == "--gain-high" || name == "--phase-low" ||
             name == "--gain-low") {
    if (!number(name, value, &v, err)) {
      return false;
    }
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
  } else if (name == "--standard") {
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
      c->anisotropy[i / 3][i % 3] = list[i];
    }
  } else if (name == "--holder-remanence") {
    return holderRemanence(value, c, err);
  } else if (name == "--fault") {
    Fault f;
    if (!parseFault(value, &f, err)) {
      *err = "--fault: " + *err;
      return false;
    }
    c->faults.push_back(f);
  } else {
    *err = "unknown option " + name + " (see --help)";
    return false;
  }
  return true;
}

}  // namespace

bool parseOptions(const std::vector<std::string>& args, SimConfig* config, HostOptions* host,
                  std::string* err) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" || name == "-h") {
      host->help = true;
      continue;
    }
    if (name == "--no-demo") {
      config->followDemo = false;
      continue;
    }
    std::string value;
    const std::size_t eq = name.find('=');
    if (name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      *err = name.starts_with("--") ? name + ": missing value" : "unknown argument " + name;
      return false;
    }
    if (!apply(name, value, config, host, err)) {
      return false;
    }
  }
  return true;
}

std::string helpText() {
  std::string text =
      "Usage: vx3sim [OPTION]...\n"
      "The simulated VX-3 / VX-3A magnetometer. Opens a pseudo-terminal, links COM1\n"
      "(or COM2) in its directory to it and answers there as the instrument does, at\n"
      "19200 baud, 8N1. Ends on SIGTERM, SIGINT or the control command quit, removing\n"
      "its link and control socket.\n"
      "\n"
      "  --port 1|2               name the link COM1 (default) or COM2\n"
      "  --dir DIR                put the link in DIR (default: current directory)\n"
      "  --control PATH           control socket (default: vx3sim.ctl beside the link)\n"
      "  --pidfile PATH           write the process id to PATH\n"
      "  --model vx3|vx3a         VX-3A with manipulator (default) or VX-3 without\n"
      "  --holder auto|semiauto|manual  holder type the program uses (default auto)\n"
      "  --shape cylinder|cube    specimen shape (default cylinder)\n"
      "  --time-scale X           multiply measuring and movement times (default 0:\n"
      "                           immediate; 1: as the instrument, 10 s a measurement)\n"
      "  --noise X                noise of each reading, instrument units (default 0)\n"
      "  --seed N                 seed of the noise and garbling (default 1)\n"
      "  --specimen X,Y,Z         remanence of the specimen, A/m\n"
      "  --volume V               specimen volume, ccm (default 10)\n"
      "  --standard M,V           calibration standard, A/m and ccm (default 10,10)\n"
      "  --load specimen|standard|empty  what is in the holder at start\n"
      "  --anisotropy A11,...,A33 remanence tensor for magnetizing, A/m, row by row\n"
      "  --mode A|B|C|D           magnetizing mode the demo follows (default A)\n"
      "  --no-demo                do not follow positions and directions by itself\n"
      "  --phase-high DEG         true pick-up phase at high speed (default -36)\n"
      "  --gain-high G            true gain at high speed (default 6.75)\n"
      "  --phase-low DEG          true pick-up phase at low speed (default 73.5)\n"
      "  --gain-low G             true gain at low speed (default 71.5)\n"
      "  --holder-remanence std:A,B | auto:A1,B1,A2,B2,A3,B3\n"
      "                           holder remanence moments in the pick-up frame\n"
      "  --fault FAULT            a fault in the first reply it hits; repeatable.\n"
      "                           FAULT: KIND [ARG] [COMMAND], KIND one of\n"
      "                           ";
  text += faultKindsText();
  text +=
      "\n"
      "  --firmware TEXT          reply to Ctrl P\n"
      "  --help                   this text\n"
      "\n"
      "Control commands (one line each on the control socket, one line answered):\n";
  text += controlHelpText();
  return text;
}

}  // namespace sim
