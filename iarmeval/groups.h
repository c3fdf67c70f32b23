// Specimens gathered into samples and sites: from a MagIC (data model 3.0)
// samples table, which may also orient each sample (azimuth and dip of its x
// axis, the bedding of its site), or from a naming rule that cuts trailing
// characters off the specimen name for the sample and off the sample name for
// the site. A specimen belongs to the sample whose name it is or begins with,
// the longest such name; a specimen of no sample keeps its own results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "iarmeval/tensor.h"

namespace iarmeval {

// The coordinates a tensor is given in. MagIC's aniso_tilt_correction says
// which: -1 specimen (unoriented), 0 geographic, 100 tilt-corrected.
enum class Frame { Specimen = 0, Geographic = 1, TiltCorrected = 2 };
inline constexpr int frameCount = 3;

int tiltCorrectionCode(Frame frame);  // -1, 0 or 100
const char* frameName(Frame frame);   // "specimen", "geographic", "tilt-corrected"

// The orientation of one sample as the samples table gives it (degrees).
struct SampleOrientation {
  bool oriented = false;  // azimuth and dip given (and orientation_quality not "b")
  double azimuth = 0;     // of the sample's x axis, clockwise from north
  double dip = 0;         // of the x axis, downward from the horizontal
  bool bedding = false;   // bed_dip_direction and bed_dip given
  double bedDipDirection = 0;
  double bedDip = 0;
};

struct SampleRow {
  std::string sample;
  std::string site;  // empty: the sample belongs to no site
  SampleOrientation orientation;
  long line = 0;  // in the table file
};

struct SampleTable {
  std::string file;
  std::vector<SampleRow> rows;
};

// Reads the text of a samples table ("tab\tsamples", the column names, a row
// per sample, tab-separated) named name (for messages). Columns other than
// sample, site, azimuth, dip, bed_dip_direction, bed_dip and
// orientation_quality are ignored. A repeated sample is a warning (the first
// row holds); a missing sample column, a number that is not one or out of
// MagIC's range fails with "NAME:LINE: ..." in err.
[[nodiscard]] bool readSamplesText(std::string_view text, const std::string& name,
                                   SampleTable* table, std::string* err,
                                   std::vector<std::string>* warnings);

// The same for a file on disk.
[[nodiscard]] bool readSamplesFile(const std::string& path, SampleTable* table, std::string* err,
                                   std::vector<std::string>* warnings);

// Sample = specimen name without its last sampleCut characters, site =
// sample name without its last siteCut characters.
struct NamingRule {
  int sampleCut = 0;
  int siteCut = 0;
};

// Reads "N,M" (two whole numbers from 0 to 99) of the naming option.
[[nodiscard]] bool readNamingRule(std::string_view text, NamingRule* rule);

// What a run keeps of one evaluated specimen for its samples and sites:
// enough for the group statistics and for the specimen's tensor in every
// frame, far less than the whole result (10^5 of them are about 13 MB).
struct SpecimenRecord {
  std::string name;
  std::array<double, 6> s{};  // normalized tensor, specimen coordinates
  double sigma = 0;
  double meanRemanence = 0;        // A/m
  const DesignFit* fit = nullptr;  // the specimen's own design
  long line = 0;
  std::uint32_t file = 0;  // index of the .DAT file in the run's list
  int nf = 0;
  bool aarm = false;  // else AIRM
};

// Deques: they grow without copying what they hold, so that a long run never
// holds two copies of its specimens.
using SpecimenList = std::deque<SpecimenRecord>;

enum class Level { Sample, Site };

// One sample or one site of one remanence type (a specimen measured as AARM
// and as AIRM is in two groups of each level).
struct Group {
  Level level = Level::Sample;
  std::string name;
  std::string site;  // a sample's site (empty: none); a site's own name
  bool aarm = false;
  std::vector<std::uint32_t> specimens;  // indices into the run's SpecimenRecord list
  std::vector<std::uint32_t> samples;    // a site's samples (indices into Grouping::samples)
  std::int32_t table = -1;               // the samples table row of a sample, -1 none
};

using GroupList = std::deque<Group>;

struct Grouping {
  GroupList samples;  // in order of first appearance
  GroupList sites;
  // Per specimen: the index of its sample in samples, -1 when it has none.
  std::vector<std::int32_t> sampleOf;
  std::vector<std::uint32_t> unplaced;  // specimens of no sample
};

// Groups the specimens by the samples table (orientation from its rows).
Grouping groupByTable(const SpecimenList& specimens, const SampleTable& table);

// Groups the specimens by the naming rule; a specimen whose name is not
// longer than sampleCut (or whose sample is not longer than siteCut, for the
// site) is left out.
Grouping groupByRule(const SpecimenList& specimens, const NamingRule& rule);

// The one warning line on the specimens of no sample: their number and their
// names (the first 20, then "and N more").
std::string unplacedWarning(const SpecimenList& specimens,
                            const std::vector<std::uint32_t>& unplaced);

}  // namespace iarmeval
