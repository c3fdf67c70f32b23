// The command line of vx3sim: the instrument's configuration and where the
// program puts its port link, control socket and pid file.
#pragma once

#include <string>
#include <vector>

#include "sim/sim_config.h"

namespace sim {

struct HostOptions {
  int port = 1;           // the link is named COM1 or COM2
  std::string dir = ".";  // where the link goes
  std::string control;    // control socket; empty: vx3sim.ctl beside the link
  std::string pidfile;    // empty: none
  std::string table;      // orvik's recovery table; empty: IARM6.TMP beside the link
  bool help = false;
  bool version = false;
};

// Reads the options (argv without the program name). On failure fills err with
// one line naming the option.
[[nodiscard]] bool parseOptions(const std::vector<std::string>& args, SimConfig* config,
                                HostOptions* host, std::string* err);

// The text of vx3sim --help: options and control commands.
std::string helpText();

}  // namespace sim
