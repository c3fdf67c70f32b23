// What the samples and sites give beyond the report and the group CSV: the
// MagIC tables (specimens.txt with a row per specimen and coordinate system,
// samples.txt, sites.txt), their tables in the HTML page, and the pictures of
// each site (its nets in every coordinate system with the mean axes and the
// chosen confidence regions, the bootstrapped principal values, its P'-T plot).
#pragma once

#include <string>
#include <vector>

#include "iarmeval/group_run.h"
#include "iarmeval/svg.h"

namespace iarmeval {

// What specimens.txt needs of a specimen beyond its SpecimenRecord, kept in the
// same order.
struct SpecimenFields {
  double directField = 0;
  double alternatingField = 0;
};

// The rows of specimen i (of run.specimens) in every coordinate system its
// sample's orientation allows: aniso_tilt_correction -1, 0, 100. An unplaced
// specimen is its own sample.
void appendMagicSpecimenRows(const GroupRun& run, const std::vector<SpecimenFields>& fields,
                             std::size_t i, std::string* out);

std::string magicSamplesHeader();
std::string magicSitesHeader();
// The rows of one group (a sample into samples.txt, a site into sites.txt), a
// row per coordinate system, with the confidence regions that --confidence
// chose where the group has them, else Hext's.
void appendMagicGroupRows(const GroupResult& result, const GroupRun& run, std::string* out);
// A specimen of no sample stands for its own sample in samples.txt, so that
// every specimen's sample is in the table.
void appendMagicUnplacedRows(const GroupRun& run, std::string* out);

// The rows of one group in the sites or samples table of the HTML page, while
// *rows is below maxRows (else counted in *left).
void appendHtmlGroupRows(const GroupResult& result, const GroupRun& run, long maxRows,
                         std::string* out, long* rows, long* left);
// The whole table around the rows of one level.
std::string htmlGroupTable(Level level, const std::string& rows, long left);

// A group's mean in a coordinate system as a P'-T point, with error bars from
// the bootstrap's 95 % bounds of t1, t2, t3 when it has them (the chosen kind,
// else the simple one).
PlotPoint groupPoint(const GroupResult& r, Frame frame, Confidence confidence);

// What the error bars of groupPoint are, for a legend.
std::string groupErrorBars(Confidence confidence);

struct NamedPicture {
  std::string name;  // file name in the --svg directory
  std::string caption;
  std::string svg;
};

// The pictures of one site.
std::vector<NamedPicture> sitePictures(const GroupResult& site, const GroupRun& run);

}  // namespace iarmeval
