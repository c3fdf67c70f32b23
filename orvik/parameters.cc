/*
 * Hands the reading and writing of the parameter file to config/ and turns a failure into a
 * message, a beep and a false return; success prints nothing.
 */
#include "orvik/parameters.h"

#include <string>

#include "config/parameter_file.h"

namespace orvik {

void reportParameterFileDamage(console::Console& con, const std::string& damage) {
  console::printLine(con, "### Parameter Configuration File  PARVX3.CFG is missing or damaged");
  // Which line is wrong, so that the operator knows what to mend or to copy.
  if (!damage.empty()) {
    console::printLine(con, "### PARVX3.CFG " + damage);
  }
  console::beep(con);
  console::printLine(con);
  console::printLine(con, "--> Copy the file to current directory.");
}

bool readParameters(console::Console& con, config::ParameterSet& p, bool* manipulatorReady,
                    bool* orientationIllegal) {
  std::string damage;
  if (config::readParameterFile(p, manipulatorReady, orientationIllegal, &damage)) {
    return true;
  }
  reportParameterFileDamage(con, damage);
  return false;
}

// The message starts wherever the cursor stands, because nothing here places it or clears a row.
// Whether to go on after false is left to the caller.
bool writeParameters(console::Console& con, const config::ParameterSet& p) {
  std::string err;
  if (config::writeParameterFile(p, &err)) {
    return true;
  }
  console::printLine(con, "### Parameter file PARVX3.CFG not written: " + err);
  console::beep(con);
  return false;
}

}  // namespace orvik
