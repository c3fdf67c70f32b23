// The results of every sample and site: in each frame the orientation allows,
// the mean tensor with Hext's statistics from the scatter, Jelinek's
// statistics and the simple and parametric bootstraps; and their texts, a
// block per group for the report and a CSV row per group and frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "iarmeval/bootstrap.h"
#include "iarmeval/groups.h"
#include "iarmeval/mean_tensor.h"

namespace iarmeval {

// Which confidence region the tables and plots give with a mean tensor.
enum class Confidence { Hext, Jelinek, Bootstrap, Parametric };
const char* confidenceName(Confidence c);  // "hext", "jelinek", "bootstrap", "parametric"
[[nodiscard]] bool readConfidence(std::string_view text, Confidence* c);

struct GroupOptions {
  int draws = defaultDraws;  // of each bootstrap; 0: no bootstrap
  std::uint64_t seed = defaultSeed;
  int threads = 0;  // 0: every core
  // The drawn principal values are kept (BootstrapStatistics::sortedTau) for
  // the first keepDraws groups of each level.
  std::size_t keepDraws = 0;
  Confidence confidence = Confidence::Hext;
};

// The results of one group in one frame.
struct FrameResult {
  bool available = false;  // every specimen of the group is oriented for the frame
  Evaluation hext;         // the mean tensor; sigma and nf from the scatter
  JelinekStatistics jelinek;
  BootstrapStatistics simple;
  BootstrapStatistics parametric;
};

struct GroupResult {
  const Group* group = nullptr;
  int n = 0;
  // A group of one specimen has that specimen's tensor and its own Hext
  // statistics (single is true); Jelinek and the bootstrap need more.
  bool single = false;
  bool failed = false;  // the mean tensor could not be described: problem says why
  std::string problem;
  std::array<FrameResult, frameCount> frames;
};

// The orientation of a group's specimens: a sample's table row, or none.
SampleOrientation orientationOf(const Group& sample, const SampleTable* table);

// Computes every group of the grouping, samples then sites, on
// options.threads threads, and hands each result to visit in that order, on
// the calling thread; the results do not depend on the thread count. A
// result lives only during its visit, so that memory does not grow with the
// number of groups (10^5 results would take some 600 MB). table (may be
// null) gives the orientation of each sample.
void visitGroupResults(const SpecimenList& specimens, const Grouping& grouping,
                       const SampleTable* table, const GroupOptions& options,
                       const std::function<void(const GroupResult&)>& visit);

// Every result kept, for a small collection (and the tests).
struct GroupResults {
  std::vector<GroupResult> samples;
  std::vector<GroupResult> sites;
};
GroupResults computeGroupResults(const SpecimenList& specimens, const Grouping& grouping,
                                 const SampleTable* table, const GroupOptions& options);

// The ellipses of the chosen confidence in a frame; false when the group has
// none of that kind (too few specimens, no bootstrap).
bool chosenEllipses(const FrameResult& frame, Confidence c,
                    std::array<ConfidenceEllipse, 3>* ellipses);

// Appends the block of one group (every frame it has), every line at most 80
// characters, in the manner of the specimen blocks.
void appendGroupBlock(const GroupResult& result, const SpecimenList& specimens,
                      const GroupList& samples, std::string* out);

// The group CSV: a row per group and frame.
std::string groupCsvHeader();
void appendGroupCsvRows(const GroupResult& result, std::string* out);

}  // namespace iarmeval
