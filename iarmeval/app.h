// The iarmeval program without its main(): reads the command line, evaluates
// every line of every .DAT file given, prints a block per specimen and a
// summary per file, and writes the CSV, MagIC and SVG outputs asked for.
// Messages go to err as "FILE:LINE: error: ..." or "FILE:LINE: warning: ...".
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace iarmeval {

inline constexpr int exitOk = 0;
inline constexpr int exitNotEvaluated = 1;  // a line, a file or an output failed
inline constexpr int exitUsage = 2;         // the command line was refused

// Specimens of a run that get a net of their own unless --specimen-plots says
// otherwise; the file pictures are drawn whatever the number.
inline constexpr long defaultSpecimenPlots = 100;
// Sites of a run that get pictures of their own unless --site-plots says otherwise.
inline constexpr long defaultSitePlots = 50;

// The text of --help.
std::string helpText();

// Runs the program on args (without the program name); the file "-" is read
// from in. Returns the exit status.
int runIarmeval(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err);

}  // namespace iarmeval
