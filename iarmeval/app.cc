#include "iarmeval/app.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "iarmeval/dat_line.h"
#include "iarmeval/design.h"
#include "iarmeval/group_run.h"
#include "iarmeval/report.h"
#include "iarmeval/svg.h"
#include "iarmeval/tensor.h"
#include "platform/files.h"

namespace iarmeval {
namespace {

namespace fs = std::filesystem;

// Output is collected and handed on in pieces of about this size.
constexpr std::size_t flushSize = 256 * 1024;

struct Options {
  std::vector<std::string> files;
  std::string designFile;
  std::string csvFile;
  std::string magicDir;
  std::string svgDir;
  GroupSettings groups;
  long specimenPlots = defaultSpecimenPlots;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// A table written beside its final name and renamed into place when complete,
// so that a failed run never leaves half a table under the real name.
struct TableOutput {
  std::string path;
  std::string temporary;
  std::ofstream stream;
  std::string pending;
  bool failed = false;
};

bool openTable(TableOutput* table, const std::string& path, std::string* err) {
  table->path = path;
  // A device or a pipe (/dev/stdout, a FIFO) is written as it is: renaming a
  // file over it would replace it.
  std::error_code ec;
  const bool special = fs::exists(path, ec) && !fs::is_regular_file(path, ec);
  table->temporary = special ? std::string() : path + ".part";
  table->stream.open(special ? path : table->temporary, std::ios::binary | std::ios::trunc);
  if (!table->stream) {
    *err = path + ": cannot create the file";
    return false;
  }
  return true;
}

void flushTable(TableOutput* table, bool force) {
  if (table->pending.size() < flushSize && !force) {
    return;
  }
  table->stream.write(table->pending.data(), static_cast<std::streamsize>(table->pending.size()));
  table->pending.clear();
  if (!table->stream) {
    table->failed = true;
  }
}

bool closeTable(TableOutput* table, std::string* err) {
  flushTable(table, true);
  table->stream.close();
  std::error_code ec;
  if (table->failed || table->stream.fail()) {
    if (!table->temporary.empty()) {
      fs::remove(table->temporary, ec);
    }
    *err = table->path + ": writing failed (disk full?)";
    return false;
  }
  if (table->temporary.empty()) {
    return true;
  }
  fs::rename(table->temporary, table->path, ec);
  if (ec) {
    fs::remove(table->temporary, ec);
    *err = table->path + ": cannot put the file in place";
    return false;
  }
  return true;
}

// A picture goes the way of a table: written beside its name and renamed into
// place, so that a full disk leaves neither an empty picture nor a cut one, and a
// picture of an earlier run stays until the new one is whole.
bool writeWholeFile(const std::string& path, const std::string& text, std::string* err) {
  const std::string temporary = path + ".part";
  std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.close();
  std::error_code ec;
  if (!stream) {
    fs::remove(temporary, ec);
    *err = path + ": cannot write the picture";
    return false;
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, ec);
    *err = path + ": cannot put the picture in place";
    return false;
  }
  return true;
}

bool readCount(const std::string& text, long* count) {
  long value = 0;
  const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || stop != text.data() + text.size() || value < 0) {
    return false;
  }
  *count = value;
  return true;
}

bool parseArguments(const std::vector<std::string>& args, Options* options, std::string* err) {
  bool endOfOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
      options->files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      options->help = true;
      continue;
    }
    if (arg == "--version") {
      options->version = true;
      continue;
    }
    if (arg == "-q" || arg == "--quiet") {
      options->quiet = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    const std::size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    std::string count;
    std::string* target = name == "--design"           ? &options->designFile
                          : name == "--csv"            ? &options->csvFile
                          : name == "--magic"          ? &options->magicDir
                          : name == "--svg"            ? &options->svgDir
                          : name == "--specimen-plots" ? &count
                          : name == "--samples"        ? &options->groups.samplesFile
                          : name == "--naming"         ? &options->groups.naming
                          : name == "--seed"           ? &options->groups.seed
                          : name == "--boot"           ? &options->groups.draws
                          : name == "--confidence"     ? &options->groups.confidence
                          : name == "--threads"        ? &options->groups.threads
                          : name == "--group-csv"      ? &options->groups.csvFile
                                                       : nullptr;
    if (target == nullptr) {
      *err = "unknown option " + arg + " (iarmeval --help lists the options)";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        *err = name + " wants a value";
        return false;
      }
      value = args[++i];
    }
    if (value.empty()) {
      *err = name + " wants a value";
      return false;
    }
    *target = value;
    if (target == &count && !readCount(count, &options->specimenPlots)) {
      *err = name + " wants a whole number from 0 up, not " + count;
      return false;
    }
  }
  if (!options->help && !options->version && options->files.empty()) {
    *err = "no .DAT file given (iarmeval --help lists the options)";
    return false;
  }
  return true;
}

// The directory of an output, made when missing; a failure says why.
bool makeDirectory(const std::string& option, const std::string& dir, std::string* err) {
  std::string why;
  if (platform::directoryExists(dir)) {
    return true;
  }
  if (platform::fileExists(dir)) {
    *err = option + " " + dir + ": cannot create the directory: a file of that name is there";
    return false;
  }
  if (!platform::makeDirectories(dir, &why)) {
    // The system's words, with the directory of the option named once.
    const std::string prefix = "Cannot create " + dir + ": ";
    if (why.rfind(prefix, 0) == 0) {
      *err = option + " " + dir + ": cannot create the directory: " + why.substr(prefix.size());
    } else {
      if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') {
        why[0] = static_cast<char>(why[0] - 'A' + 'a');
      }
      *err = option + " " + dir + ": " + why;
    }
    return false;
  }
  if (!platform::directoryExists(dir)) {
    *err = option + " " + dir + ": cannot create the directory: it is not one after all";
    return false;
  }
  return true;
}

std::string inDirectory(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

// The state of one run across its files.
struct Run {
  Options options;
  DesignSet designs;
  DesignFit fitThree;
  DesignFit fitSix;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::string text;  // pending standard output
  std::unique_ptr<TableOutput> csv;
  std::unique_ptr<TableOutput> magic;
  std::set<std::string> pictureNames;
  GroupRun groups;
  std::istream* standardInput = nullptr;
  long specimenPlotsDrawn = 0;
  long specimenPlotsLeftOut = 0;
  int status = exitOk;
};

void flushText(Run* run, bool force) {
  if (run->text.size() >= flushSize || force) {
    run->out->write(run->text.data(), static_cast<std::streamsize>(run->text.size()));
    run->text.clear();
  }
}

void message(Run* run, const std::string& where, const char* kind, const std::string& what) {
  flushText(run, true);
  run->out->flush();
  *run->err << where << ": " << kind << ": " << what << '\n';
}

std::string pictureName(Run* run, const std::string& wanted, const std::string& fallback) {
  std::string name = wanted;
  if (!run->pictureNames.insert(name).second) {
    name = fallback;
    for (int k = 2; !run->pictureNames.insert(name).second; ++k) {
      name = fallback.substr(0, fallback.size() - 4) + "-" + std::to_string(k) + ".svg";
    }
  }
  return name;
}

void writePicture(Run* run, const std::string& name, const std::string& svg) {
  std::string problem;
  if (!writeWholeFile(inDirectory(run->options.svgDir, name), svg, &problem)) {
    message(run, run->options.svgDir, "error", problem);
    run->status = exitNotEvaluated;
  }
}

// The name of standard input in messages and the summary, and the stem of its pictures.
constexpr const char* standardInputName = "standard input";
constexpr const char* standardInputStem = "stdin";

// Opens a .DAT file given by name; a device or a FIFO given by mistake would be
// read without end or block the run, so only a regular file is read.
bool openDatFile(const std::string& path, std::ifstream* in, std::string* err) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    *err = "no such file";
  } else if (fs::is_directory(path, ec)) {
    *err = "a directory, not a .DAT file";
  } else if (!fs::is_regular_file(path, ec)) {
    *err = "not a regular file (a device, FIFO or socket), not a .DAT file";
  } else {
    in->open(path, std::ios::binary);
    if (*in) {
      return true;
    }
    *err = "cannot open the file";
  }
  return false;
}

void evaluateFile(Run* run, const std::string& path) {
  const bool fromStandardInput = path == "-";
  const std::string file = fromStandardInput ? standardInputName : path;
  FileCounts counts;
  std::ifstream opened;
  std::string problem;
  if (!fromStandardInput && !openDatFile(path, &opened, &problem)) {
    message(run, file, "error", problem);
    run->status = exitNotEvaluated;
    return;
  }
  std::istream* in = fromStandardInput ? run->standardInput : &opened;
  const auto fileIndex = static_cast<std::uint32_t>(run->groups.files.size());
  run->groups.files.push_back(file);
  const bool plots = !run->options.svgDir.empty();
  const std::string stem =
      safeFileName(fromStandardInput ? standardInputStem : fs::path(path).stem().string());
  const std::string shortName = fromStandardInput ? file : fs::path(file).filename().string();
  std::string netName;
  std::string shapeName;
  if (plots) {
    netName = pictureName(run, stem + "-net.svg", stem + "-net-2.svg");
    shapeName = pictureName(run, stem + "-pt.svg", stem + "-pt-2.svg");
  }
  std::vector<PlotPoint> points;
  LineSource source;
  source.in = in;
  SourceLine line;
  SpecimenResult result;
  result.file = file;
  std::string warning;
  while (nextLine(&source, &line)) {
    ++counts.lines;
    const std::string where = file + ":" + std::to_string(line.number);
    if (line.tooLong) {
      message(run, where, "error",
              "line longer than " + std::to_string(maxLineLength) + " characters");
      ++counts.failed;
      continue;
    }
    if (line.text.find_first_not_of(" \t") == std::string::npos) {
      message(run, where, "warning",
              line.text.empty() ? "empty line, skipped" : "blank line, skipped");
      ++counts.blank;
      continue;
    }
    if (line.end == LineEnd::LfOnly) {
      if (counts.lfOnly == 0) {
        message(run, where, "warning",
                "line ended by LF alone, not CR LF; read all the same (the summary counts "
                "such lines)");
      }
      ++counts.lfOnly;
    } else if (line.end == LineEnd::None) {
      message(run, where, "warning", "the last line has no CR LF at its end (file cut short?)");
    }
    if (!readDatLine(line.text, &result.data, &problem, &warning)) {
      message(run, where, "error", problem);
      ++counts.failed;
      continue;
    }
    if (!warning.empty()) {
      message(run, where, "warning", warning);
    }
    const DesignFit& fit = result.data.directions == 3 ? run->fitThree : run->fitSix;
    if (!evaluateLine(fit, result.data, &result.figures, &problem)) {
      message(run, where, "error", escapedBytes(result.data.dosName) + ": " + problem);
      ++counts.failed;
      continue;
    }
    result.line = line.number;
    result.design = &fit.design;
    ++counts.evaluated;
    ++(result.data.alternatingField > 0 ? counts.aarm : counts.airm);
    counts.anisotropic += result.figures.anisotropic ? 1 : 0;
    if (run->groups.active) {
      recordSpecimen(&run->groups, result, &fit, fileIndex);
    }
    if (!run->options.quiet) {
      appendSpecimenBlock(result, &run->text);
      flushText(run, false);
    }
    if (run->csv) {
      appendCsvRow(result, &run->csv->pending);
      flushTable(run->csv.get(), false);
    }
    if (run->magic) {
      appendMagicRow(result, &run->magic->pending);
      flushTable(run->magic.get(), false);
    }
    if (plots && run->specimenPlotsDrawn >= run->options.specimenPlots) {
      ++run->specimenPlotsLeftOut;
    } else if (plots) {
      ++run->specimenPlotsDrawn;
      const std::string base = safeFileName(result.data.name);
      const std::string name = pictureName(
          run, base + ".svg", base + "-" + stem + "-" + std::to_string(line.number) + ".svg");
      writePicture(run, name,
                   specimenNetSvg(result.data.name + "  " + remanenceType(result.data) + "  (" +
                                      shortName + " line " + std::to_string(line.number) + ")",
                                  result.figures));
    }
    if (plots) {
      points.push_back(
          {result.data.name, result.figures.axes, result.figures.pJelinek, result.figures.shape});
    }
  }
  if (source.readFailed) {
    message(run, file, "error", "reading failed after line " + std::to_string(counts.lines));
    run->status = exitNotEvaluated;
  }
  if (counts.lines == 0) {
    message(run, file, "warning", "the file is empty");
  }
  if (counts.failed > 0) {
    run->status = exitNotEvaluated;
  }
  if (plots) {
    const std::string& title = shortName;
    writePicture(run, netName, fileNetSvg(title + ": principal axes", points));
    writePicture(run, shapeName, shapePlotSvg(title + ": P' and T", points));
  }
  run->text += fileSummary(file, counts) + '\n';
  flushText(run, true);
}

// The samples and sites once every file is read: a block per group (unless
// quiet), the group table and a summary line.
void evaluateGroups(Run* run) {
  GroupRun& g = run->groups;
  groupSpecimens(&g);
  if (!g.grouping.unplaced.empty()) {
    message(run, "iarmeval", "warning", unplacedWarning(g.specimens, g.grouping.unplaced));
  }
  TableOutput table;
  std::string problem;
  bool csv = !g.csvFile.empty();
  if (csv && !openTable(&table, g.csvFile, &problem)) {
    message(run, "iarmeval", "error", problem);
    run->status = exitNotEvaluated;
    csv = false;
  }
  if (csv) {
    table.pending = groupCsvHeader();
  }
  visitGroups(g, [&](const GroupResult& r) {
    if (r.failed) {
      message(run, "iarmeval", "warning",
              std::string(r.group->level == Level::Site ? "site " : "sample ") + r.group->name +
                  ": " + r.problem);
    }
    if (!run->options.quiet) {
      appendGroupBlock(r, g.specimens, g.grouping.samples, &run->text);
      flushText(run, false);
    }
    if (csv) {
      appendGroupCsvRows(r, &table.pending);
      flushTable(&table, false);
    }
  });
  if (csv && !closeTable(&table, &problem)) {
    message(run, "iarmeval", "error", problem);
    run->status = exitNotEvaluated;
  }
  run->text += groupSummary(g) + '\n';
  flushText(run, true);
}

}  // namespace

std::string helpText() {
  return "Usage: iarmeval [OPTION]... FILE.DAT...   (- reads standard input)\n"
         "Evaluates the remanence anisotropy tensor of every specimen line of the .DAT\n"
         "files (anhysteretic AARM when the alternating field is above 0, else AIRM):\n"
         "tensor by least squares, principal values and axes, P, P', T, L, F, Hext's\n"
         "F tests and 95 % confidence half-angles. One block per specimen and a\n"
         "summary line per file go to standard output, messages to standard error.\n"
         "\n"
         "  --design FILE  magnetizing directions of the laboratory's magnetizer\n"
         "                 (declination and inclination, 3 and/or 6 lines; see\n"
         "                 docs/formats.md); default: built-in +x +y +z, and for six\n"
         "                 directions also (x+y), (y+z), (z+x) normalized\n"
         "  --csv FILE     one row per specimen with every figure, with a header row\n"
         "  --magic DIR    DIR/specimens.txt, a MagIC data model 3.0 specimens table\n"
         "  --svg DIR      equal-area net of each specimen with Hext ellipses, and per\n"
         "                 file a net of all specimens (NAME-net.svg) and a P'-T plot\n"
         "                 (NAME-pt.svg)\n"
         "  --specimen-plots N  nets of the first N specimens only (default 100, 0 none);\n"
         "                 the file pictures hold every specimen\n"
         "\n"
         "Samples and sites (mean tensors with Hext's statistics from the scatter,\n"
         "Jelinek's statistics, simple and parametric bootstrap; in geographic and\n"
         "tilt-corrected coordinates where the samples table orients the samples):\n"
         "  --samples FILE   a MagIC samples table: columns sample, site and, where\n"
         "                   known, azimuth, dip, bed_dip_direction, bed_dip; a\n"
         "                   specimen belongs to the longest sample name it begins with\n"
         "  --naming N,M     without a table: the sample is the specimen's name less\n"
         "                   its last N characters, the site the sample's less M\n"
         "  --boot N         bootstrap draws of each kind per group (default 1000;\n"
         "                   0: no bootstrap)\n"
         "  --seed N         seed of the bootstrap (default 1); the same seed gives the\n"
         "                   same results\n"
         "  --confidence C   the confidence regions of the tables and plots: hext,\n"
         "                   jelinek, bootstrap or parametric (default hext)\n"
         "  --threads N      threads for the groups (default: every core)\n"
         "  --group-csv FILE one row per sample and site and coordinate system\n"
         "\n"
         "  -q, --quiet    no specimen or group blocks; summaries and messages only\n"
         "  -h, --help     this text\n"
         "      --version  the program's version\n"
         "\n"
         "Exit status: 0 every line evaluated; 1 a line could not be evaluated, a\n"
         "file could not be read or an output not written; 2 the command line was\n"
         "refused.\n";
}

int runIarmeval(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err) {
  auto run = std::make_unique<Run>();
  std::string problem;
  if (!parseArguments(args, &run->options, &problem)) {
    err << "iarmeval: " << problem << '\n';
    return exitUsage;
  }
  if (run->options.help) {
    out << helpText();
    return exitOk;
  }
  if (run->options.version) {
    out << "iarmeval " << programVersion << '\n';
    return exitOk;
  }
  run->out = &out;
  run->err = &err;
  run->standardInput = &in;
  if (!run->options.designFile.empty() &&
      !readDesignFile(run->options.designFile, &run->designs, &problem)) {
    err << "iarmeval: " << problem << '\n';
    return exitNotEvaluated;
  }
  if (!prepareFit(run->designs.three, &run->fitThree, &problem) ||
      !prepareFit(run->designs.six, &run->fitSix, &problem)) {
    err << "iarmeval: " << problem << '\n';
    return exitNotEvaluated;
  }
  {
    bool usage = false;
    std::vector<std::string> warnings;
    if (!prepareGroupRun(run->options.groups, &run->groups, &problem, &usage, &warnings)) {
      err << "iarmeval: " << problem << '\n';
      return usage ? exitUsage : exitNotEvaluated;
    }
    for (const std::string& w : warnings) {
      err << w << '\n';
    }
  }
  if (!run->options.csvFile.empty()) {
    run->csv = std::make_unique<TableOutput>();
    if (!openTable(run->csv.get(), run->options.csvFile, &problem)) {
      err << "iarmeval: " << problem << '\n';
      return exitNotEvaluated;
    }
    run->csv->pending = csvHeader();
  }
  if (!run->options.magicDir.empty()) {
    run->magic = std::make_unique<TableOutput>();
    if (!makeDirectory("--magic", run->options.magicDir, &problem) ||
        !openTable(run->magic.get(), inDirectory(run->options.magicDir, "specimens.txt"),
                   &problem)) {
      err << "iarmeval: " << problem << '\n';
      return exitNotEvaluated;
    }
    run->magic->pending = magicHeader();
  }
  if (!run->options.svgDir.empty() && !makeDirectory("--svg", run->options.svgDir, &problem)) {
    err << "iarmeval: " << problem << '\n';
    return exitNotEvaluated;
  }
  for (const std::string& file : run->options.files) {
    evaluateFile(run.get(), file);
  }
  if (run->specimenPlotsLeftOut > 0) {
    err << "iarmeval: warning: " << run->specimenPlotsLeftOut
        << (run->specimenPlotsLeftOut == 1 ? " specimen has no net of its own"
                                           : " specimens have no net of their own")
        << ": the first " << run->options.specimenPlots
        << " have one (--specimen-plots N to change); the file pictures hold them all\n";
  }
  if (run->groups.active) {
    evaluateGroups(run.get());
  }
  for (TableOutput* table : {run->csv.get(), run->magic.get()}) {
    if (table != nullptr && !closeTable(table, &problem)) {
      err << "iarmeval: " << problem << '\n';
      run->status = exitNotEvaluated;
    }
  }
  flushText(run.get(), true);
  out.flush();
  if (!out) {
    err << "iarmeval: writing the report failed\n";
    return exitNotEvaluated;
  }
  return run->status;
}

}  // namespace iarmeval
