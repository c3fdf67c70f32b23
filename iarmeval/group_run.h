// The samples and sites of one iarmeval run: the options that ask for them,
// the specimens kept while the files are read, and the results once every
// file is in. The outputs (report, tables, plots) take each group's results
// as visitGroupResults hands them over (group_results.h), in one pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iarmeval/group_results.h"
#include "iarmeval/groups.h"
#include "iarmeval/report.h"

namespace iarmeval {

// The option values as given on the command line (empty: not given).
struct GroupSettings {
  std::string samplesFile;  // --samples
  std::string naming;       // --naming N,M
  std::string seed;         // --seed
  std::string draws;        // --boot
  std::string confidence;   // --confidence
  std::string threads;      // --threads
  std::string csvFile;      // --group-csv
};

struct GroupRun {
  bool active = false;  // a samples table or a naming rule was given
  bool byTable = false;
  SampleTable table;
  NamingRule rule;
  GroupOptions options;
  std::string csvFile;
  std::vector<std::string> files;  // the .DAT files, in the order read
  SpecimenList specimens;
  Grouping grouping;
};

// Checks the option values (a usage error: usage true) and reads the samples
// table. Warnings of the table go to warnings.
[[nodiscard]] bool prepareGroupRun(const GroupSettings& settings, GroupRun* run, std::string* err,
                                   bool* usage, std::vector<std::string>* warnings);

// Keeps what the groups need of one evaluated specimen of file (index into
// run->files).
void recordSpecimen(GroupRun* run, const SpecimenResult& result, const DesignFit* fit,
                    std::uint32_t file);

// Groups the kept specimens.
void groupSpecimens(GroupRun* run);

// Computes every sample, then every site, handing each result to visit.
void visitGroups(const GroupRun& run, const std::function<void(const GroupResult&)>& visit);

// One line: the numbers of samples and sites and the bootstrap used.
std::string groupSummary(const GroupRun& run);

// The table of a sample's orientation (null without a samples table).
const SampleTable* tableOf(const GroupRun& run);

}  // namespace iarmeval
