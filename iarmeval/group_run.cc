/*
 * Turns the command-line texts into checked options and carries the specimens from reading to
 * results through one shared GroupRun. prepareGroupRun fills in the options and, if one was named,
 * the samples table; recordSpecimen then appends one record per call; groupSpecimens builds the
 * grouping from those records; visitGroups and groupSummary read it. The order matters: a record
 * added after groupSpecimens is missing from the grouping until that is run again.
 */
#include "iarmeval/group_run.h"

#include <charconv>

namespace iarmeval {
namespace {

// A whole number from low to high, nothing else in the text.
template <typename Number>
bool readWhole(const std::string& text, Number low, Number high, Number* value) {
  Number v{};
  const char* end = text.data() + text.size();
  // from_chars takes no leading space or plus sign and stops at the first foreign character, so
  // stop != end refuses "12x"; a number too large for the type shows in ec. *value is untouched on
  // failure, so a default survives.
  const auto [stop, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || stop != end || v < low || v > high) {
    return false;
  }
  *value = v;
  return true;
}

// Bootstrap draws and threads have sensible bounds far beyond any need.
constexpr int maxDraws = 1000000;
constexpr int maxThreads = 1024;

}  // namespace

// usage stays true while the option texts are checked and turns false before the table is read, so
// that a bad file is not reported as a wrong command line. An empty text leaves the default in
// run->options.
bool prepareGroupRun(const GroupSettings& settings, GroupRun* run, std::string* err, bool* usage,
                     std::vector<std::string>* warnings) {
  *usage = true;
  if (!settings.samplesFile.empty() && !settings.naming.empty()) {
    *err = "--samples and --naming both give the samples: use one";
    return false;
  }
  if (!settings.naming.empty() && !readNamingRule(settings.naming, &run->rule)) {
    *err =
        "--naming wants N,M: the characters cut off a specimen's name for its sample, and "
        "off the sample's for its site (whole numbers 0 to 99), e.g. --naming 1,2";
    return false;
  }
  if (!settings.seed.empty() &&
      !readWhole<std::uint64_t>(settings.seed, 0, UINT64_MAX, &run->options.seed)) {
    *err = "--seed wants a whole number from 0 to 18446744073709551615";
    return false;
  }
  if (!settings.draws.empty() && !readWhole(settings.draws, 0, maxDraws, &run->options.draws)) {
    *err = "--boot wants the number of bootstrap draws, 0 (none) to " + std::to_string(maxDraws);
    return false;
  }
  // The range check above lets 1 through, because 0 has to pass, so it is refused here on its own.
  if (run->options.draws == 1) {
    *err = "--boot wants at least 2 draws (or 0 for none)";
    return false;
  }
  if (!settings.confidence.empty() &&
      !readConfidence(settings.confidence, &run->options.confidence)) {
    *err = "--confidence wants hext, jelinek, bootstrap or parametric";
    return false;
  }
  if (!settings.threads.empty() &&
      !readWhole(settings.threads, 1, maxThreads, &run->options.threads)) {
    *err = "--threads wants a whole number from 1 to " + std::to_string(maxThreads);
    return false;
  }
  run->csvFile = settings.csvFile;
  run->active = !settings.samplesFile.empty() || !settings.naming.empty();
  if (!run->active && !run->csvFile.empty()) {
    *err = "--group-csv wants the samples: --samples FILE or --naming N,M";
    return false;
  }
  *usage = false;
  if (!settings.samplesFile.empty()) {
    run->byTable = true;
    if (!readSamplesFile(settings.samplesFile, &run->table, err, warnings)) {
      return false;
    }
  }
  return true;
}

void recordSpecimen(GroupRun* run, const SpecimenResult& result, const DesignFit* fit,
                    std::uint32_t file) {
  // The record's position in run->specimens is the number by which the grouping refers to it, so
  // records must not be moved or removed after groupSpecimens. fit is passed on as a pointer: what
  // it points to must outlive its use.
  SpecimenRecord r;
  r.name = result.data.name;
  r.file = file;
  r.line = result.line;
  r.aarm = result.data.alternatingField > 0;
  r.fit = fit;
  r.meanRemanence = result.figures.meanRemanence;
  r.s = result.figures.s;
  r.sigma = result.figures.sigma;
  r.nf = result.figures.nf;
  run->specimens.push_back(std::move(r));
}

void groupSpecimens(GroupRun* run) {
  run->grouping = run->byTable ? groupByTable(run->specimens, run->table)
                               : groupByRule(run->specimens, run->rule);
}

void visitGroups(const GroupRun& run, const std::function<void(const GroupResult&)>& visit) {
  visitGroupResults(run.specimens, run.grouping, tableOf(run), run.options, visit);
}

std::string groupSummary(const GroupRun& run) {
  const auto counted = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
  };
  std::string text =
      "samples and sites: " + counted(run.grouping.samples.size(), " sample, ", " samples, ") +
      counted(run.grouping.sites.size(), " site", " sites");
  if (!run.grouping.unplaced.empty()) {
    text +=
        ", " + counted(run.grouping.unplaced.size(), " specimen", " specimens") + " of no sample";
  }
  // prepareGroupRun refuses a single draw, so the other branch means 0.
  if (run.options.draws >= 2) {
    text += "; bootstrap " + std::to_string(run.options.draws) + " draws, seed " +
            std::to_string(run.options.seed);
  } else {
    text += "; no bootstrap";
  }
  return text;
}

const SampleTable* tableOf(const GroupRun& run) {
  return run.byTable ? &run.table : nullptr;
}

}  // namespace iarmeval
