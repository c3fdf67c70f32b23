/*
 * Turns a command line and its .DAT files into a text report, optional tables, pictures and an
 * HTML page, and an exit status. runIarmeval checks arguments, designs, group settings and the
 * directory, CSV and specimens.txt outputs before it reads a line of data; evaluateFile then takes
 * each file line by line and hands each evaluated specimen to the outputs asked for. With samples
 * and sites in use, evaluateGroups makes one further pass over the recorded specimens. The Run
 * object carries what these steps share: pending text, open tables, picture names already taken,
 * the page's contents and the status. The page is written last, because it gathers what the
 * earlier steps leave behind.
 */
#include "iarmeval/app.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "iarmeval/dat_line.h"
#include "iarmeval/design.h"
#include "iarmeval/group_outputs.h"
#include "iarmeval/group_run.h"
#include "iarmeval/html.h"
#include "iarmeval/output_file.h"
#include "iarmeval/report.h"
#include "iarmeval/svg.h"
#include "iarmeval/tensor.h"
#include "platform/files.h"
#include "platform/version.h"

namespace iarmeval {
namespace {

namespace fs = std::filesystem;

// Standard output is collected and handed on in pieces of about this size.
constexpr std::size_t flushSize = 256 * 1024;

// Specimens a file's pictures draw at most (the mean and the counts hold them
// all); beyond some thousands a net is only ink.
constexpr std::size_t filePlotPoints = 5000;
// Specimen nets that the HTML page holds at most.
constexpr long htmlSpecimenNets = 20;

// The command line as typed. The members of groups that parseArguments fills are still plain text;
// prepareGroupRun gets them later and can refuse them, so a successful parse does not mean that a
// seed or a confidence name is usable.
struct Options {
  std::vector<std::string> files;
  std::string designFile;
  std::string csvFile;
  std::string magicDir;
  std::string svgDir;
  std::string htmlFile;
  GroupSettings groups;
  long specimenPlots = defaultSpecimenPlots;
  long sitePlots = defaultSitePlots;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// The number must take up the whole text: "12x" stops at the x and is refused, as are an empty
// text, "+5" (from_chars takes no plus sign), "-1" and a value too large for a long. On refusal
// *count keeps its old value.
bool readCount(const std::string& text, long* count) {
  long value = 0;
  const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || stop != text.data() + text.size() || value < 0) {
    return false;
  }
  *count = value;
  return true;
}

// Files add up in the order given, while an option given twice keeps its last value. On false *err
// holds the reason without the program's name, which the caller puts in front; *options may then
// be partly filled.
bool parseArguments(const std::vector<std::string>& args, Options* options, std::string* err) {
  bool endOfOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a file, since it stands for standard input, and so does an empty
    // argument. After "--" everything is a file, so a file whose name begins with a dash can still
    // be given.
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
    // Only long options are split, and at the first equals sign: "--csv=a=b.csv" gives the name
    // "--csv" and the value "a=b.csv". The flags above compare the whole argument, so "--quiet=1"
    // gets past them and ends as an unknown option.
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    // The two plot limits are numbers, but the table below holds pointers to strings. Their text
    // lands in these two first and is converted once the value is known, so that all options share
    // one path.
    std::string count;
    std::string siteCount;
    std::string* target = name == "--design"           ? &options->designFile
                          : name == "--csv"            ? &options->csvFile
                          : name == "--magic"          ? &options->magicDir
                          : name == "--svg"            ? &options->svgDir
                          : name == "--html"           ? &options->htmlFile
                          : name == "--specimen-plots" ? &count
                          : name == "--site-plots"     ? &siteCount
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
      // The next argument is taken whatever it looks like: "--csv -q" names a file "-q" and does
      // not set quiet. Moving i on keeps the value from being read again as an option or a file.
      value = args[++i];
    }
    // Catches both "--csv=" and an empty argument after "--csv". An empty string in Options means
    // that the option was not given, so an empty value would otherwise be ignored without a word.
    if (value.empty()) {
      *err = name + " wants a value";
      return false;
    }
    *target = value;
    if ((target == &count && !readCount(count, &options->specimenPlots)) ||
        (target == &siteCount && !readCount(siteCount, &options->sitePlots))) {
      *err = name + " wants a whole number from 0 up, not " + value;
      return false;
    }
  }
  // Checked after the loop, so --help and --version work without a file and in any position.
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
  // Tested before the attempt to create, to give a plainer message than the system's for a name
  // that is taken by a file.
  if (platform::fileExists(dir)) {
    *err = option + " " + dir + ": cannot create the directory: a file of that name is there";
    return false;
  }
  if (!platform::makeDirectories(dir, &why)) {
    // The system's words, with the directory of the option named once.
    const std::string prefix = "Cannot create " + dir + ": ";
    // If the reason already names this directory, that part is cut off: with --svg and "out",
    // "Cannot create out: REASON" becomes "--svg out: cannot create the directory: REASON". Any
    // other wording is kept whole, and only its first letter is made small, as it then follows a
    // colon.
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
  // Success is not taken on trust: the outputs are opened inside this directory later, so it has
  // to be there now.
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
  // Results point at the design inside these two fits (result.design in evaluateFile), so they
  // must stay in place and unchanged while the files are evaluated.
  DesignFit fitThree;
  DesignFit fitSix;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  std::string text;  // pending standard output
  std::unique_ptr<OutputFile> csv;
  std::unique_ptr<OutputFile> magic;  // specimens.txt, written as the files are read
  // Shared by the whole run, not kept per file, because all pictures go into the same directory
  // and a second one of the same name would replace the first.
  std::set<std::string> pictureNames;
  GroupRun groups;
  // Filled next to recordSpecimen in evaluateFile and read in writeGroupSpecimens with an index
  // that runs over groups.specimens. The two lists must therefore grow together; an entry added to
  // one alone would shift the fields onto the wrong specimens.
  std::vector<SpecimenFields> fields;  // per kept specimen, for specimens.txt
  std::istream* standardInput = nullptr;
  bool pictures = false;  // drawn for --svg or --html
  // Counts over all files, so --specimen-plots limits the run as a whole and the first files can
  // use up the limit.
  long specimenPlotsDrawn = 0;
  long specimenPlotsLeftOut = 0;
  bool html = false;
  HtmlReport report;
  int status = exitOk;
};

// Without force, text is held until 262144 bytes have gathered, which spares a write per specimen.
// Failed writes are not looked at here; the stream keeps its error state and runIarmeval tests it
// at the end.
void flushText(Run* run, bool force) {
  if (run->text.size() >= flushSize || force) {
    run->out->write(run->text.data(), static_cast<std::streamsize>(run->text.size()));
    run->text.clear();
  }
}

// Messages the HTML page repeats at most.
constexpr std::size_t htmlMessages = 200;

void message(Run* run, const std::string& where, const char* kind, const std::string& what) {
  // Pending report text goes out first, so that where both streams end in the same terminal or
  // log, a message appears after the blocks of the lines before it.
  flushText(run, true);
  run->out->flush();
  const std::string text = where + ": " + kind + ": " + what;
  *run->err << text << '\n';
  // Standard error gets every message; the page stops at the limit, so that a badly damaged file
  // cannot swell it without bound.
  if (run->html && run->report.messages.size() < htmlMessages) {
    run->report.messages.push_back(text);
  }
}

// A failed output: said, and the run ends with status 1.
void outputFailed(Run* run, const std::string& problem) {
  message(run, "iarmeval", "error", problem);
  run->status = exitNotEvaluated;
}

// Tries wanted, then fallback, then numbered forms of the fallback, and reserves the name it
// returns. Three files with the stem "run" get "run-net.svg", "run-net-2.svg" and
// "run-net-2-2.svg". The fallback must end in a four-character extension such as ".svg", because
// the last four characters are cut off before the number is added.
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

// A picture into the --svg directory, and into the page when it has room for
// it there (inPage).
void writePicture(Run* run, const std::string& name, const std::string& svg,
                  const std::string& caption, bool inPage) {
  std::string problem;
  // A failed write sets the status but does not end the run, and the same picture can still go
  // into the page.
  if (!run->options.svgDir.empty() &&
      !writeOutputFile(inDirectory(run->options.svgDir, name), svg, &problem)) {
    outputFailed(run, problem);
  }
  if (run->html && inPage) {
    run->report.figures.push_back({caption, svg});
  }
}

// What a file's pictures keep of its specimens.
struct FilePlots {
  // The cap holds for the drawn points alone. The counts and the tensors below take in every
  // evaluated specimen, so the mean does not depend on how many points are drawn.
  std::vector<PlotPoint> points;  // the first filePlotPoints
  long specimens = 0;
  long failing = 0;
  std::array<std::vector<Tensor6>, 2> tensors;  // AIRM, AARM: for the mean of each
};

PlotPoint pointOf(const SpecimenResult& r) {
  PlotPoint p;
  p.name = r.data.name;
  p.axes = r.figures.axes;
  p.pJelinek = r.figures.pJelinek;
  p.shape = r.figures.shape;
  p.anisotropic = r.figures.anisotropic;
  return p;
}

// The net and the P'-T plot of one file: every specimen's axes (the first
// filePlotPoints of them) and the mean tensor of the specimens of the more
// frequent type with its Hext region from their scatter.
void drawFilePictures(Run* run, const FilePlots& plots, const std::string& shortName,
                      const std::string& netName, const std::string& shapeName) {
  const long shown = static_cast<long>(plots.points.size());
  // With 7000 specimens and the limit of 5000 this reads "the first 5000 of 7000 specimens drawn";
  // as long as all fit, it is just their number.
  const std::string drawn = shown < plots.specimens
                                ? "the first " + std::to_string(shown) + " of " +
                                      std::to_string(plots.specimens) + " specimens drawn"
                                : counted(plots.specimens, "specimen", "specimens");
  NetPicture net;
  net.title = shortName + ": principal axes";
  net.points = plots.points;
  // The two types are not mixed in one mean. On a tie AARM is taken; if there are no specimens at
  // all, both lists are empty and the size test below leaves the mean out.
  const bool aarm = plots.tensors[1].size() >= plots.tensors[0].size();
  const std::vector<Tensor6>& tensors = plots.tensors[aarm ? 1 : 0];
  Evaluation mean;
  std::string problem;
  // The region comes from the scatter between specimens, so at least two are needed. If hextMean
  // fails, the net is still drawn, only without a mean; no message is given for it.
  if (tensors.size() >= 2 && hextMean(tensors, &mean, &problem)) {
    MeanAxes m;
    m.axes = mean.axes;
    m.ellipses = hextEllipses(mean);
    m.hasEllipses = true;
    m.label = std::string("mean of ") + std::to_string(tensors.size()) +
              (aarm ? " AARM" : " AIRM") + ", 95 % Hext";
    net.means.push_back(m);
  }
  net.note =
      drawn + (plots.failing > 0 ? ", " + std::to_string(plots.failing) + " not anisotropic at 95 %"
                                 : std::string());
  writePicture(run, netName, netSvg(net), shortName + ": principal axes of every specimen", true);
  ShapePicture shape;
  shape.title = shortName + ": P' and T";
  shape.subtitle = drawn;
  shape.points = plots.points;
  writePicture(run, shapeName, shapePlotSvg(shape), shortName + ": P' and T of every specimen",
               true);
}

// The name of standard input in messages and the summary, and the stem of its pictures.
constexpr const char* standardInputName = "standard input";
constexpr const char* standardInputStem = "stdin";

// Opens a .DAT file given by name; a device or a FIFO given by mistake would be
// read without end or block the run, so only a regular file is read.
bool openDatFile(const std::string& path, std::ifstream* in, std::string* err) {
  // With an error code the filesystem calls report failure instead of throwing. The tests run from
  // the plainest cause to the more special ones, so the message names the one that fits best.
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    *err = "no such file";
  } else if (fs::is_directory(path, ec)) {
    *err = "a directory, not a .DAT file";
  } else if (!fs::is_regular_file(path, ec)) {
    *err = "not a regular file (a device, FIFO or socket), not a .DAT file";
  } else {
    // Binary mode keeps the line ends as they are in the file. In text mode some platforms turn CR
    // LF into LF, and the check of line ends in evaluateFile would then warn about sound files.
    in->open(path, std::ios::binary);
    if (*in) {
      return true;
    }
    *err = "cannot open the file";
  }
  return false;
}

// Reads one file from start to end and passes each evaluated line to every output in use. A bad
// line is reported and counted and the loop goes on. Each line ends up in exactly one of failed,
// blank or evaluated, so these three add up to counts.lines; an early continue added here must
// keep to that.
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
  // Taken before the push, so it is the index of the entry added next. A file that could not be
  // opened has already returned above and gets no entry.
  const auto fileIndex = static_cast<std::uint32_t>(run->groups.files.size());
  run->groups.files.push_back(file);
  const bool plots = run->pictures;
  const std::string stem =
      safeFileName(fromStandardInput ? standardInputStem : fs::path(path).stem().string());
  const std::string shortName = fromStandardInput ? file : fs::path(file).filename().string();
  std::string netName;
  std::string shapeName;
  if (plots) {
    // The file's two pictures reserve their names before its specimens are read. A specimen of
    // this file whose own picture would have the same name then takes its fallback name instead.
    netName = pictureName(run, stem + "-net.svg", stem + "-net-2.svg");
    shapeName = pictureName(run, stem + "-pt.svg", stem + "-pt-2.svg");
  }
  FilePlots filePlots;
  LineSource source;
  source.in = in;
  SourceLine line;
  // One object serves all lines, so whatever is kept beyond a pass of the loop has to be copied
  // out of it, as pointOf does.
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
    // Only spaces and tabs make a line blank. Such a line brings a warning and is not counted as
    // failed, so it leaves the exit status alone.
    if (line.text.find_first_not_of(" \t") == std::string::npos) {
      message(run, where, "warning",
              line.text.empty() ? "empty line, skipped" : "blank line, skipped");
      ++counts.blank;
      continue;
    }
    if (line.end == LineEnd::LfOnly) {
      // Warned about once per file; a file with LF ends throughout would otherwise give a message
      // per line. The line is still read as data.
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
    // The number of directions decides which of the two prepared fits applies: three takes
    // fitThree, any other number fitSix.
    const DesignFit& fit = result.data.directions == 3 ? run->fitThree : run->fitSix;
    if (!evaluateLine(fit, result.data, &result.figures, &problem)) {
      message(run, where, "error", escapedBytes(result.data.dosName) + ": " + problem);
      ++counts.failed;
      continue;
    }
    result.line = line.number;
    result.design = &fit.design;
    ++counts.evaluated;
    // The conditional yields the counter itself, not its value, so the increment reaches counts. A
    // field above 0 means AARM, the same test that sorts the tensors for the pictures below.
    ++(result.data.alternatingField > 0 ? counts.aarm : counts.airm);
    counts.anisotropic += result.figures.anisotropic ? 1 : 0;
    if (run->groups.active) {
      recordSpecimen(&run->groups, result, &fit, fileIndex);
      run->fields.push_back({result.data.directField, result.data.alternatingField});
    }
    if (run->html) {
      addSpecimenRow(result, &run->report);
    }
    if (!run->options.quiet) {
      appendSpecimenBlock(result, &run->text);
      flushText(run, false);
    }
    if (run->csv) {
      appendCsvRow(result, &run->csv->pending);
      flushOutput(run->csv.get(), false);
    }
    if (run->magic) {
      appendMagicRow(result, &run->magic->pending);
      flushOutput(run->magic.get(), false);
    }
    // Past the limit a specimen loses only its own net; it is still counted in the file's pictures
    // below. With a limit of 0 the first test already holds and no net is drawn.
    if (plots && run->specimenPlotsDrawn >= run->options.specimenPlots) {
      ++run->specimenPlotsLeftOut;
    } else if (plots) {
      ++run->specimenPlotsDrawn;
      const std::string base = safeFileName(result.data.name);
      const std::string name = pictureName(
          run, base + ".svg", base + "-" + stem + "-" + std::to_string(line.number) + ".svg");
      const std::string place = shortName + " line " + std::to_string(line.number);
      // The counter has already been raised, so the last argument is true for nets 1 to 20. With a
      // limit of 100, all 100 go to the --svg directory and the first 20 also into the page.
      writePicture(
          run, name,
          specimenNetSvg(result.data.name + "  " + remanenceType(result.data) + "  (" + place + ")",
                         result.figures),
          "Specimen " + result.data.name + " (" + place + ")",
          run->specimenPlotsDrawn <= htmlSpecimenNets);
    }
    if (plots) {
      ++filePlots.specimens;
      filePlots.failing += result.figures.anisotropic ? 0 : 1;
      if (filePlots.points.size() < filePlotPoints) {
        filePlots.points.push_back(pointOf(result));
      }
      filePlots.tensors[result.data.alternatingField > 0 ? 1 : 0].push_back(result.figures.s);
    }
  }
  // The lines read before the failure stay evaluated and remain in the outputs; only the status
  // tells that the file is incomplete.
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
    drawFilePictures(run, filePlots, shortName, netName, shapeName);
  }
  // Written even with --quiet, which drops the blocks but not the summaries.
  run->text += fileSummary(file, counts) + '\n';
  if (run->html) {
    run->report.summaries.push_back(fileSummary(file, counts));
  }
  flushText(run, true);
}

// What the outputs of the samples and sites gather in the one pass over the
// groups' results.
struct GroupPass {
  OutputFile csv;
  OutputFile samples;  // samples.txt
  OutputFile sites;    // sites.txt
  bool csvOpen = false;
  // True only if samples.txt and sites.txt are both open, so takeGroup can write to either after
  // this one test.
  bool magicOpen = false;
  std::string sampleRows;  // of the page
  std::string siteRows;
  long sampleRowCount = 0;
  long siteRowCount = 0;
  long sampleRowsLeft = 0;
  long siteRowsLeft = 0;
  ShapePicture sitesShape;  // P'-T of every site mean
  long sitesDrawn = 0;
  long sitesLeft = 0;
};

// specimens.txt once the samples are known: a row per specimen and
// coordinate system.
void writeGroupSpecimens(Run* run) {
  OutputFile specimens;
  std::string problem;
  if (!openOutput(inDirectory(run->options.magicDir, "specimens.txt"), &specimens, &problem)) {
    outputFailed(run, problem);
    return;
  }
  specimens.pending = magicHeader();
  for (std::size_t i = 0; i < run->groups.specimens.size(); ++i) {
    appendMagicSpecimenRows(run->groups, run->fields, i, &specimens.pending);
    flushOutput(&specimens, false);
  }
  if (!closeOutput(&specimens, &problem)) {
    outputFailed(run, problem);
  }
}

// An output that cannot be opened is reported and skipped, and the others go on. The specimens
// table is written in full here, which is why groupSpecimens must have run before.
void openGroupOutputs(Run* run, GroupPass* pass) {
  const GroupRun& g = run->groups;
  std::string problem;
  if (!g.csvFile.empty()) {
    pass->csvOpen = openOutput(g.csvFile, &pass->csv, &problem);
    if (pass->csvOpen) {
      pass->csv.pending = groupCsvHeader();
    } else {
      outputFailed(run, problem);
    }
  }
  if (!run->options.magicDir.empty()) {
    writeGroupSpecimens(run);
    const bool samples =
        openOutput(inDirectory(run->options.magicDir, "samples.txt"), &pass->samples, &problem);
    if (!samples) {
      outputFailed(run, problem);
    }
    // The two tables are produced together or not at all: sites.txt is tried only when samples.txt
    // is open, and if it then fails, samples.txt is given up.
    const bool sites = samples && openOutput(inDirectory(run->options.magicDir, "sites.txt"),
                                             &pass->sites, &problem);
    if (samples && !sites) {
      outputFailed(run, problem);
      abandonOutput(&pass->samples);
    }
    pass->magicOpen = samples && sites;
    pass->samples.pending = magicSamplesHeader();
    pass->sites.pending = magicSitesHeader();
  }
  pass->sitesShape.title = "Sites: P' and T";
  pass->sitesShape.meanName = "site mean";
}

// One group's share of every output.
void takeGroup(Run* run, GroupPass* pass, const GroupResult& r) {
  const GroupRun& g = run->groups;
  const bool site = r.group->level == Level::Site;
  if (pass->csvOpen) {
    appendGroupCsvRows(r, &pass->csv.pending);
    flushOutput(&pass->csv, false);
  }
  if (pass->magicOpen) {
    OutputFile& table = site ? pass->sites : pass->samples;
    appendMagicGroupRows(r, g, &table.pending);
    flushOutput(&table, false);
  }
  if (run->html) {
    appendHtmlGroupRows(r, g, htmlSpecimenRows, site ? &pass->siteRows : &pass->sampleRows,
                        site ? &pass->siteRowCount : &pass->sampleRowCount,
                        site ? &pass->siteRowsLeft : &pass->sampleRowsLeft);
  }
  if (!run->pictures || !site) {
    return;
  }
  // Stands before the limit on site pictures, so the common plot takes in sites beyond
  // --site-plots as well. A site without a result in specimen coordinates has no point there.
  if (r.frames[0].available) {
    pass->sitesShape.means.push_back(groupPoint(r, Frame::Specimen, g.options.confidence));
    // The text on error bars is set as soon as one mean has a finite lower bound; if none has, the
    // plot does not speak of bars.
    if (std::isfinite(pass->sitesShape.means.back().pLow)) {
      pass->sitesShape.errorBars = groupErrorBars(g.options.confidence);
    }
  }
  if (pass->sitesDrawn >= run->options.sitePlots) {
    ++pass->sitesLeft;
    return;
  }
  ++pass->sitesDrawn;
  // A site can have several pictures, but it counts once against --site-plots. The fallback swaps
  // the extension for "-2.svg", so "A.svg" becomes "A-2.svg".
  for (const NamedPicture& p : sitePictures(r, g)) {
    writePicture(run, pictureName(run, p.name, p.name.substr(0, p.name.size() - 4) + "-2.svg"),
                 p.svg, p.caption, true);
  }
}

void closeGroupOutputs(Run* run, GroupPass* pass) {
  std::string problem;
  if (pass->csvOpen && !closeOutput(&pass->csv, &problem)) {
    outputFailed(run, problem);
  }
  if (pass->magicOpen) {
    // Specimens that belong to no sample are not met in the pass over the groups, so their rows
    // have to be added before the table is closed.
    appendMagicUnplacedRows(run->groups, &pass->samples.pending);
    for (OutputFile* table : {&pass->samples, &pass->sites}) {
      if (!closeOutput(table, &problem)) {
        outputFailed(run, problem);
      }
    }
  }
  if (run->html) {
    run->report.siteTable = htmlGroupTable(Level::Site, pass->siteRows, pass->siteRowsLeft);
    run->report.sampleTable = htmlGroupTable(Level::Sample, pass->sampleRows, pass->sampleRowsLeft);
  }
  // Can be drawn only now, when each site has passed through takeGroup. Without a single site mean
  // there is no such picture.
  if (run->pictures && !pass->sitesShape.means.empty()) {
    ShapePicture& all = pass->sitesShape;
    all.subtitle = counted(static_cast<long>(all.means.size()), "site mean", "site means");
    writePicture(run, pictureName(run, "sites-pt.svg", "sites-pt-2.svg"), shapePlotSvg(all),
                 "P' and T of every site mean", true);
  }
  if (pass->sitesLeft > 0) {
    message(run, "iarmeval", "warning",
            counted(pass->sitesLeft, "site has no pictures of its own",
                    "sites have no pictures of their own") +
                ": the first " + std::to_string(run->options.sitePlots) +
                " have them (--site-plots N to change); sites-pt.svg holds them all");
  }
}

// The samples and sites once every file is read: a block per group (unless
// quiet), the group CSV, the MagIC tables, the page's tables and the sites'
// pictures, and a summary line.
void evaluateGroups(Run* run) {
  GroupRun& g = run->groups;
  // Must come first: the list of unplaced specimens, the specimens table and the visit below all
  // use the grouping it makes.
  groupSpecimens(&g);
  if (!g.grouping.unplaced.empty()) {
    message(run, "iarmeval", "warning", unplacedWarning(g.specimens, g.grouping.unplaced));
  }
  GroupPass pass;
  openGroupOutputs(run, &pass);
  // The function called for each group changes run and pass without a lock, so it relies on the
  // calls coming one at a time, whatever number of threads is set. A failed group brings a warning
  // and is still passed on to the blocks and the tables.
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
    takeGroup(run, &pass, r);
  });
  closeGroupOutputs(run, &pass);
  run->text += groupSummary(g) + '\n';
  if (run->html) {
    run->report.summaries.push_back(groupSummary(g));
  }
  flushText(run, true);
}

// Makes the command line on the page fit to be pasted into a POSIX shell. Plain words stay as they
// are, an empty argument becomes two single quotes, and a quote inside is closed, escaped and
// reopened: it's becomes 'it'\''s'.
std::string quotedArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t'\"\\$`*?;&|<>()") == std::string::npos) {
    return arg;
  }
  std::string quoted = "'";
  for (char c : arg) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The page: what was run, with what, and everything above.
void writeHtml(Run* run, const std::vector<std::string>& args) {
  HtmlReport& r = run->report;
  r.commandLine = "iarmeval";
  for (const std::string& arg : args) {
    r.commandLine += " " + quotedArgument(arg);
  }
  const Options& o = run->options;
  r.settings.push_back({"design (3 directions)", run->designs.three.label});
  r.settings.push_back({"design (6 directions)", run->designs.six.label});
  // Confidence, draws and seed are shown as prepareGroupRun settled them, so defaults appear too;
  // the naming rule is shown as it was typed.
  if (run->groups.active) {
    const GroupRun& g = run->groups;
    r.settings.push_back({"samples and sites", g.byTable ? "samples table " + g.table.file
                                                         : "naming rule " + o.groups.naming});
    r.settings.push_back({"confidence regions", confidenceName(g.options.confidence)});
    r.settings.push_back({"bootstrap draws", std::to_string(g.options.draws)});
    r.settings.push_back({"seed", std::to_string(g.options.seed)});
  }
  std::string problem;
  // The page is already built at this point, so a failure to write it can show only on standard
  // error and in the status.
  if (!writeOutputFile(o.htmlFile, htmlPage(r), &problem)) {
    outputFailed(run, problem);
  }
}

}  // namespace

// The defaults in this text are written out by hand, apart from constants such as
// defaultSpecimenPlots and defaultSitePlots. Whoever changes one has to change the other.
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
         "                 vx3(5)); default: built-in +x +y +z, and for six\n"
         "                 directions also (x+y), (y+z), (z+x) normalized\n"
         "  --csv FILE     one row per specimen with every figure, with a header row\n"
         "  --magic DIR    DIR/specimens.txt, a MagIC data model 3.0 specimens table\n"
         "                 (and samples.txt, sites.txt with samples and sites)\n"
         "  --svg DIR      equal-area net of each specimen with Hext ellipses, and per\n"
         "                 file a net of all specimens (NAME-net.svg) and a P'-T plot\n"
         "                 (NAME-pt.svg)\n"
         "  --specimen-plots N  nets of the first N specimens only (default 100, 0 none);\n"
         "                 the file pictures hold every specimen\n"
         "  --html FILE    one self-contained page with the tables of sites, samples and\n"
         "                 specimens, the plots and the options used; prints on A4\n"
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
         "  --site-plots N   pictures of the first N sites only (default 50); with\n"
         "                   --magic also samples.txt and sites.txt, and specimens.txt\n"
         "                   gets a row per coordinate system\n"
         "\n"
         "  -q, --quiet    no specimen or group blocks; summaries and messages only\n"
         "  -h, --help     this text\n"
         "      --version  the program's version\n"
         "\n"
         "Exit status: 0 every line evaluated; 1 a line could not be evaluated, a\n"
         "file could not be read or an output not written; 2 the command line was\n"
         "refused.\n";
}

// The streams are passed in, so a caller can run the whole program on strings. Failures during
// preparation return at once; from the first data file on, problems set run->status and the work
// goes on to the end.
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
    out << platform::versionText("iarmeval");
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
    // prepareGroupRun tells two kinds of failure apart through this flag: a refused setting ends
    // with the status for a bad command line, any other trouble with the one for work not done.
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
  // Directories and tables are prepared before any data is read, so a wrong path shows at once and
  // not after a long evaluation.
  if ((!run->options.magicDir.empty() &&
       !makeDirectory("--magic", run->options.magicDir, &problem)) ||
      (!run->options.svgDir.empty() && !makeDirectory("--svg", run->options.svgDir, &problem))) {
    err << "iarmeval: " << problem << '\n';
    return exitNotEvaluated;
  }
  if (!run->options.csvFile.empty()) {
    run->csv = std::make_unique<OutputFile>();
    if (!openOutput(run->options.csvFile, run->csv.get(), &problem)) {
      err << "iarmeval: " << problem << '\n';
      return exitNotEvaluated;
    }
    run->csv->pending = csvHeader();
  }
  // Without samples and sites specimens.txt is written as the files are read.
  if (!run->options.magicDir.empty() && !run->groups.active) {
    run->magic = std::make_unique<OutputFile>();
    if (!openOutput(inDirectory(run->options.magicDir, "specimens.txt"), run->magic.get(),
                    &problem)) {
      err << "iarmeval: " << problem << '\n';
      // The CSV file is already open here and has to be given up, since the run ends without any
      // rows for it.
      if (run->csv) {
        abandonOutput(run->csv.get());
      }
      return exitNotEvaluated;
    }
    run->magic->pending = magicHeader();
  }
  // Set before the first file is read, because message and evaluateFile collect for the page only
  // while html is true.
  run->html = !run->options.htmlFile.empty();
  run->pictures = !run->options.svgDir.empty() || run->html;
  if (run->pictures && run->groups.active) {
    // The bootstrapped values of the sites that get pictures are kept for them.
    run->groups.options.keepDraws = static_cast<std::size_t>(run->options.sitePlots);
  }
  for (const std::string& file : run->options.files) {
    evaluateFile(run.get(), file);
  }
  if (run->specimenPlotsLeftOut > 0) {
    // Goes straight to standard error and not through message, so it does not appear among the
    // messages on the page.
    err << "iarmeval: warning: " << run->specimenPlotsLeftOut
        << (run->specimenPlotsLeftOut == 1 ? " specimen has no net of its own"
                                           : " specimens have no net of their own")
        << ": the first " << run->options.specimenPlots
        << " have one (--specimen-plots N to change); the file pictures hold them all\n";
  }
  if (run->groups.active) {
    evaluateGroups(run.get());
  }
  // Either pointer is null if its table was not asked for. Closing comes before the page is
  // written, so a failure here is still listed on it.
  for (OutputFile* table : {run->csv.get(), run->magic.get()}) {
    if (table != nullptr && !closeOutput(table, &problem)) {
      outputFailed(run.get(), problem);
    }
  }
  if (run->html) {
    writeHtml(run.get(), args);
  }
  flushText(run.get(), true);
  out.flush();
  // A stream keeps its error state, so this one test after the last flush also finds a write that
  // failed early on, for instance on a full disk. It overrides the status gathered so far.
  if (!out) {
    err << "iarmeval: writing the report failed\n";
    return exitNotEvaluated;
  }
  return run->status;
}

}  // namespace iarmeval
