/*
 * Turns finished group results into the rows of the MagIC specimens, samples and sites tables, the
 * HTML group table and the SVG pictures of a site. Each output walks the coordinate systems, skips
 * those a result does not have, and for a group asks regionOf which ellipses to show, so that
 * ellipses, method code and wording agree. A MagIC group row grows from left to right: the
 * caller's name cells, then appendGroupAniso, then appendGroupTail, with the tab between two parts
 * written by one side only. The functions append to strings and keep no state between calls.
 */
#include "iarmeval/group_outputs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "iarmeval/html.h"
#include "iarmeval/orientation.h"
#include "iarmeval/report.h"

namespace iarmeval {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Appends the parts in order, straight into o. Numbers must go through std::to_string or a
// formatting helper first: += takes a bare int as a single character.
template <typename... Parts>
void add(std::string& o, const Parts&... parts) {
  ((o += parts), ...);
}

const char* typeName(bool aarm) {
  return aarm ? "AARM" : "AIRM";
}

const char* protocolCode(bool aarm) {
  return aarm ? "LP-AN-ARM" : "LP-AN-IRM";
}

SampleOrientation orientationOfSpecimen(const GroupRun& run, std::uint32_t specimen) {
  // A negative entry marks a specimen that belongs to no sample; it gets the default orientation.
  const std::int32_t sample = run.grouping.sampleOf[specimen];
  if (sample < 0) {
    return {};
  }
  return orientationOf(run.grouping.samples[static_cast<std::size_t>(sample)], tableOf(run));
}

// The ellipses a group's row and plots give in a frame: the chosen kind where
// the group has it, else Hext's; and the method code and words for it.
struct ChosenRegion {
  std::array<ConfidenceEllipse, 3> ellipses{};
  // Hext is the default because appendMagicUnplacedRows fills in only the ellipses.
  Confidence kind = Confidence::Hext;
};

ChosenRegion regionOf(const FrameResult& fr, Confidence wanted) {
  ChosenRegion c;
  // chosenEllipses writes its output even when it returns false, so the other branch must
  // overwrite the ellipses. kind records what was really used, not what was asked for: a run that
  // wants the bootstrap but has no valid one is labelled Hext throughout.
  if (chosenEllipses(fr, wanted, &c.ellipses)) {
    c.kind = wanted;
  } else {
    c.ellipses = hextEllipses(fr.hext);
    c.kind = Confidence::Hext;
  }
  return c;
}

// Each code begins with the colon that separates method codes, as it is appended directly to
// protocolCode: "LP-AN-ARM" and ":AE-BS" give "LP-AN-ARM:AE-BS". An empty string leaves the
// protocol code alone in its cell.
const char* methodOf(Confidence c) {
  switch (c) {
  case Confidence::Hext:
    return ":AE-H";
  case Confidence::Bootstrap:
    return ":AE-BS";
  case Confidence::Parametric:
    return ":AE-BS-P";
  case Confidence::Jelinek:
    return "";  // the data model has no code of its own for Jelinek's statistics
  }
  return "";
}

const char* regionWords(Confidence c) {
  switch (c) {
  case Confidence::Hext:
    return "95 % Hext ellipses from the specimens' scatter";
  case Confidence::Jelinek:
    return "95 % Jelinek (1978) ellipses";
  case Confidence::Bootstrap:
    return "95 % ellipses of the simple bootstrap";
  case Confidence::Parametric:
    return "95 % ellipses of the parametric bootstrap";
  }
  return "";
}

const char* regionShort(Confidence c) {
  switch (c) {
  case Confidence::Hext:
    return "95 % Hext";
  case Confidence::Jelinek:
    return "95 % Jelinek";
  case Confidence::Bootstrap:
    return "95 % bootstrap";
  case Confidence::Parametric:
    return "95 % parametric bootstrap";
  }
  return "";
}

// Joins names with colons, the list separator inside a MagIC cell, as in "A1:A2:A3". The group
// holds indices, those of samples into run.grouping.samples and those of specimens into
// run.specimens, and the names keep the group's order.
std::string memberNames(const GroupRun& run, const Group& g, bool samples) {
  std::string names;
  if (samples) {
    for (std::uint32_t k : g.samples) {
      add(names, names.empty() ? "" : ":", magicCell(run.grouping.samples[k].name));
    }
  } else {
    for (std::uint32_t k : g.specimens) {
      add(names, names.empty() ? "" : ":", magicCell(run.specimens[k].name));
    }
  }
  return names;
}

// The aniso columns shared by samples.txt and sites.txt, from aniso_type to
// aniso_ftest_quality.
void appendGroupAniso(const FrameResult& fr, const ChosenRegion& region, bool aarm, Frame frame,
                      std::string& o) {
  // The tests and shape parameters come from the Hext evaluation whatever region was chosen; only
  // the ellipses inside the three axis cells follow the choice.
  const Evaluation& e = fr.hext;
  // Begins without a tab, since the callers end their own cells with one, and ends without a tab,
  // since the next part brings it.
  add(o, typeName(aarm), '\t', std::to_string(tiltCorrectionCode(frame)));
  for (std::size_t i = 0; i < 3; ++i) {
    o += '\t';
    appendMagicAxisCell(e.axes[i], region.ellipses[i], &o);
  }
  // The order is P, P', L, F, T as in the MagIC headers. The group CSV has T before L and F, so
  // the two lists can't be swapped.
  add(o, '\t', tableNumber(e.p), '\t', tableNumber(e.pJelinek), '\t', tableNumber(e.lineation),
      '\t', tableNumber(e.foliation), '\t', tableNumber(e.shape), '\t', tableNumber(e.fTest), '\t',
      tableNumber(e.f12), '\t', tableNumber(e.f23), '\t', (e.anisotropic ? "g" : "b"));
}

std::string groupDescription(const GroupResult& r, const ChosenRegion& region, Frame frame,
                             const GroupRun& run) {
  std::string d = "mean of " + std::to_string(r.n) + (r.n == 1 ? " specimen" : " specimens") +
                  " in " + frameName(frame) + " coordinates";
  // A single specimen has no scatter between specimens to describe, so no region is named.
  if (r.single) {
    d += " (its own fit)";
  } else {
    d += std::string("; ") + regionWords(region.kind);
    // Only bootstrap ellipses depend on the number of draws and the seed; both are needed to get
    // the same ellipses again.
    if (region.kind == Confidence::Bootstrap || region.kind == Confidence::Parametric) {
      d += ", " + std::to_string(run.options.draws) + " draws, seed " +
           std::to_string(run.options.seed);
    }
  }
  return d;
}

void appendGroupTail(const std::string& description, bool aarm, Confidence kind, std::string& o) {
  // Starts with the tab that closes the preceding cell and ends the row.
  add(o, '\t', magicCell(description), '\t', protocolCode(aarm), methodOf(kind), "\tiarmeval ",
      programVersion, "\tThis study\n");
}

// P' and T of normalized principal values.
void shapeOf(double t1, double t2, double t3, double* pp, double* t) {
  const double l1 = std::log(t1);
  const double l2 = std::log(t2);
  const double l3 = std::log(t3);
  // Only differences of logarithms count, so a common factor of the three values drops out. For
  // values in the ratio 4:2:1 the logarithms lie ln 2 above, at and ln 2 below their mean, which
  // gives P' = exp(2 ln 2) = 4 and T = 0. Three equal values give P' = 1 and no T, as its
  // denominator vanishes. All three must be above 0; groupPoint sees to that.
  const double m = (l1 + l2 + l3) / 3;
  *pp = std::exp(std::sqrt(2 * ((l1 - m) * (l1 - m) + (l2 - m) * (l2 - m) + (l3 - m) * (l3 - m))));
  *t = l1 - l3 > 1e-12 ? (2 * l2 - l1 - l3) / (l1 - l3) : nan;
}

std::string htmlNumber(double value, int decimals) {
  // A value that is not finite, such as T of an isotropic tensor, shows as a dash instead of
  // "nan".
  return std::isfinite(value) ? fixedText(value, decimals) : "&#8211;";
}

}  // namespace

void appendMagicSpecimenRows(const GroupRun& run, const std::vector<SpecimenFields>& fields,
                             std::size_t i, std::string* out) {
  const SpecimenRecord& s = run.specimens[i];
  const std::int32_t sampleIndex = run.grouping.sampleOf[i];
  // The fallback to the specimen's own name matches the row appendMagicUnplacedRows writes into
  // samples.txt.
  const std::string sample =
      sampleIndex < 0 ? s.name : run.grouping.samples[static_cast<std::size_t>(sampleIndex)].name;
  const SampleOrientation orientation = orientationOfSpecimen(run, static_cast<std::uint32_t>(i));
  // A list shorter than the specimens is tolerated: the missing fields count as 0.
  const SpecimenFields f = i < fields.size() ? fields[i] : SpecimenFields{};
  // A specimen may come without a fit; it then reports 0 directions and the design label "?".
  const int directions = s.fit != nullptr ? s.fit->design.directions : 0;
  const std::string description =
      magicDescription(s.aarm, f.alternatingField, f.directField, directions,
                       s.fit != nullptr ? s.fit->design.label : std::string("?"));
  for (int k = 0; k < frameCount; ++k) {
    const auto frame = static_cast<Frame>(k);
    Evaluation e;
    std::string problem;
    // The orientation is checked first, so specimenInFrame is asked only for frames it permits. A
    // frame that fails gives no row, and the text in problem is dropped.
    if (!frameAllowed(orientation, frame) ||
        !specimenInFrame(s, orientation, frame, &e, &problem)) {
      continue;
    }
    appendMagicRow(s.name, sample, s.aarm, tiltCorrectionCode(frame), e, directions, description,
                   out);
  }
}

std::string magicSamplesHeader() {
  // The first line names the table for MagIC. The 22 columns must stay in step with
  // appendMagicGroupRows and appendMagicUnplacedRows, which write cells by position alone.
  return "tab\tsamples\n"
         "sample\tsite\tspecimens\tresult_type\taniso_type\taniso_tilt_correction\t"
         "aniso_v1\taniso_v2\taniso_v3\taniso_p\taniso_pp\taniso_l\taniso_f\taniso_t\t"
         "aniso_ftest\taniso_ftest12\taniso_ftest23\taniso_ftest_quality\t"
         "description\tmethod_codes\tsoftware_packages\tcitations\n";
}

std::string magicSitesHeader() {
  // 32 columns. Those from geologic_classes to age_unit exist only here, and appendMagicGroupRows
  // fills them between the shared anisotropy cells and the tail.
  return "tab\tsites\n"
         "site\tlocation\tsamples\tspecimens\tresult_type\taniso_type\taniso_tilt_correction\t"
         "aniso_v1\taniso_v2\taniso_v3\taniso_p\taniso_pp\taniso_l\taniso_f\taniso_t\t"
         "aniso_ftest\taniso_ftest12\taniso_ftest23\taniso_ftest_quality\t"
         "geologic_classes\tgeologic_types\tlithologies\tlat\tlon\tage\tage_low\tage_high\t"
         "age_unit\t"
         "description\tmethod_codes\tsoftware_packages\tcitations\n";
}

void appendMagicGroupRows(const GroupResult& r, const GroupRun& run, std::string* out) {
  std::string& o = *out;
  const Group& g = *r.group;
  const bool site = g.level == Level::Site;
  for (int k = 0; k < frameCount; ++k) {
    const FrameResult& fr = r.frames[static_cast<std::size_t>(k)];
    if (!fr.available) {
      continue;
    }
    const auto frame = static_cast<Frame>(k);
    // A group of one specimen holds only that specimen's fit: computeGroup stops before Jelinek's
    // statistics and the bootstrap, so Hext is the one region there is.
    const ChosenRegion region = regionOf(fr, r.single ? Confidence::Hext : run.options.confidence);
    if (site) {
      // The location, position, age and geology are not known here: the
      // laboratory fills them in before the contribution is uploaded.
      add(o, magicCell(g.name), "\t\t", memberNames(run, g, true), '\t', memberNames(run, g, false),
          "\ta\t");
    } else {
      add(o, magicCell(g.name), '\t', magicCell(g.site), '\t', memberNames(run, g, false), "\ta\t");
    }
    appendGroupAniso(fr, region, g.aarm, frame, o);
    if (site) {
      // Nine tabs for nine columns: three geology cells with a text, then six empty ones from lat
      // to age_unit. One tab too few would shift the description and everything after it.
      o += "\tNot Specified\tNot Specified\tNot Specified\t\t\t\t\t\t";
    }
    appendGroupTail(groupDescription(r, region, frame, run), g.aarm, region.kind, o);
  }
}

void appendMagicUnplacedRows(const GroupRun& run, std::string* out) {
  std::string& o = *out;
  for (std::uint32_t i : run.grouping.unplaced) {
    const SpecimenRecord& s = run.specimens[i];
    // A temporary result that lets a lone specimen go through the same column writer as a group
    // mean.
    FrameResult fr;
    std::string problem;
    // Without a sample there is no orientation, so only specimen coordinates are possible and each
    // unplaced specimen gets at most one row.
    if (!specimenInFrame(s, SampleOrientation{}, Frame::Specimen, &fr.hext, &problem)) {
      continue;
    }
    fr.available = true;
    ChosenRegion region;
    region.ellipses = hextEllipses(fr.hext);
    // The name stands in the sample and in the specimens column, with the site left empty. The
    // result type is "i" for an individual result, where group rows have "a" for an average.
    add(o, magicCell(s.name), "\t\t", magicCell(s.name), "\ti\t");
    appendGroupAniso(fr, region, s.aarm, Frame::Specimen, o);
    appendGroupTail("the specimen alone (it belongs to no sample)", s.aarm, Confidence::Hext, o);
  }
}

void appendHtmlGroupRows(const GroupResult& r, const GroupRun& run, long maxRows, std::string* out,
                         long* rows, long* left) {
  std::string& o = *out;
  const Group& g = *r.group;
  for (int k = 0; k < frameCount; ++k) {
    const FrameResult& fr = r.frames[static_cast<std::size_t>(k)];
    if (!fr.available) {
      continue;
    }
    // rows and left belong to the caller and run on from group to group. The limit counts rows,
    // not groups, so a group can be cut between two coordinate systems: with maxRows 3 and two
    // groups of two rows, three are written and left becomes 1.
    if (*rows >= maxRows) {
      ++*left;
      continue;
    }
    ++*rows;
    const Evaluation& e = fr.hext;
    const ChosenRegion region = regionOf(fr, r.single ? Confidence::Hext : run.options.confidence);
    o += e.anisotropic ? "<tr>" : "<tr class=\"fail\">";
    add(o, "<td class=\"name\">", htmlText(g.name), "</td><td class=\"name\">", typeName(g.aarm),
        "</td><td>", std::to_string(r.n), "</td><td class=\"name\">",
        frameName(static_cast<Frame>(k)), "</td>");
    for (std::size_t i = 0; i < 3; ++i) {
      add(o, "<td>", htmlNumber(e.axes[i].tau, 5), "</td><td>",
          htmlNumber(e.axes[i].declination, 1), "</td><td>", htmlNumber(e.axes[i].inclination, 1),
          "</td><td>", htmlNumber(region.ellipses[i].eta, 1), "/",
          htmlNumber(region.ellipses[i].zeta, 1), "</td>");
    }
    // An exact fit leaves no residual to divide by, so words replace the F value.
    add(o, "<td>", htmlNumber(e.pJelinek, 4), "</td><td>", htmlNumber(e.shape, 3), "</td><td>",
        e.exactFit ? std::string("exact fit") : htmlNumber(e.fTest, 1), "</td><td>",
        e.anisotropic ? "yes" : "no", "</td><td class=\"name\">",
        r.single ? "own fit" : regionShort(region.kind), "</td></tr>\n");
  }
}

std::string htmlGroupTable(Level level, const std::string& rows, long left) {
  // No rows means no table at all, not a bare heading.
  if (rows.empty()) {
    return {};
  }
  // 21 headings for the 21 cells of appendHtmlGroupRows. The rows are HTML already, with the names
  // escaped there, and must not be escaped again.
  std::string o =
      "<table><thead><tr><th class=\"name\">" +
      std::string(level == Level::Site ? "site" : "sample") +
      "</th><th class=\"name\">type</th><th>n</th><th class=\"name\">coordinates</th>"
      "<th>t1</th><th>V1 dec</th><th>inc</th><th>eta/zeta</th>"
      "<th>t2</th><th>V2 dec</th><th>inc</th><th>eta/zeta</th>"
      "<th>t3</th><th>V3 dec</th><th>inc</th><th>eta/zeta</th>"
      "<th>P'</th><th>T</th><th>F</th><th>aniso.</th><th class=\"name\">region</th></tr>"
      "</thead>\n<tbody>\n" +
      rows + "</tbody></table>\n";
  if (left > 0) {
    o += "<p class=\"sub\">" + counted(left, "more row is", "more rows are") +
         " in the MagIC and group tables, not here.</p>\n";
  }
  return o;
}

PlotPoint groupPoint(const GroupResult& r, Frame frame, Confidence confidence) {
  // The caller checks that the frame is available; it is not tested here.
  const FrameResult& fr = r.frames[static_cast<std::size_t>(frame)];
  PlotPoint p;
  p.name = r.group->name;
  p.axes = fr.hext.axes;
  p.pJelinek = fr.hext.pJelinek;
  p.shape = fr.hext.shape;
  p.anisotropic = fr.hext.anisotropic;
  // Any choice other than a valid parametric bootstrap falls back to the simple one, so a run that
  // shows Hext or Jelinek ellipses still gets error bars if it was bootstrapped.
  const BootstrapStatistics& b =
      confidence == Confidence::Parametric && fr.parametric.valid ? fr.parametric : fr.simple;
  // Without a bootstrap the point keeps PlotPoint's default bounds.
  if (!b.valid) {
    return p;
  }
  // P' and T over every corner of the box of the three bounds.
  double ppLow = std::numeric_limits<double>::infinity();
  // Starting at opposite infinities lets the first usable corner set both ends, and leaves ppLow
  // infinite if there is none.
  double ppHigh = -ppLow;
  double tLow = ppLow;
  double tHigh = -ppLow;
  // Bits 0, 1 and 2 of corner pick the upper bound of t1, t2 and t3. Corner 5 is binary 101: t1
  // high, t2 low, t3 high.
  for (int corner = 0; corner < 8; ++corner) {
    const double t1 = (corner & 1) != 0 ? b.tauHigh[0] : b.tauLow[0];
    const double t2 = (corner & 2) != 0 ? b.tauHigh[1] : b.tauLow[1];
    const double t3 = (corner & 4) != 0 ? b.tauHigh[2] : b.tauLow[2];
    double pp = 0;
    double t = 0;
    // The bounds of neighbouring values can overlap, and a corner out of order is no set of
    // principal values. With t2 from 0.330 to 0.340 and t3 from 0.325 to 0.335, the corners with
    // t2 = 0.330 and t3 = 0.335 are skipped. The negated comparisons also reject NaN.
    if (!(t3 > 0) || !(t1 >= t2) || !(t2 >= t3)) {
      continue;
    }
    shapeOf(t1, t2, t3, &pp, &t);
    ppLow = std::min(ppLow, pp);
    ppHigh = std::max(ppHigh, pp);
    // Three equal values have no T but still a P' of 1, so the two ranges are kept apart.
    if (std::isfinite(t)) {
      tLow = std::min(tLow, t);
      tHigh = std::max(tHigh, t);
    }
  }
  if (std::isfinite(ppLow)) {
    // The corners need not enclose the mean's own value, so the bar is widened until it contains
    // the plotted point. The same holds for T below.
    p.pLow = std::min(ppLow, p.pJelinek);
    p.pHigh = std::max(ppHigh, p.pJelinek);
  }
  if (std::isfinite(tLow) && std::isfinite(p.shape)) {
    p.tLow = std::min(tLow, p.shape);
    p.tHigh = std::max(tHigh, p.shape);
  }
  return p;
}

std::string groupErrorBars(Confidence confidence) {
  return std::string("P', T over the 95 % ") +
         (confidence == Confidence::Parametric ? "parametric " : "") +
         "bootstrap bounds of t1, t2, t3";
}

std::vector<NamedPicture> sitePictures(const GroupResult& site, const GroupRun& run) {
  std::vector<NamedPicture> pictures;
  const Group& g = *site.group;
  // The type is part of the file name, so that AARM and AIRM groups of the same site name do not
  // overwrite each other's pictures.
  const std::string base = "site-" + safeFileName(g.name) + "-" + typeName(g.aarm);
  const std::string who = "Site " + g.name + "  " + typeName(g.aarm);
  const Confidence wanted = site.single ? Confidence::Hext : run.options.confidence;
  for (int k = 0; k < frameCount; ++k) {
    const FrameResult& fr = site.frames[static_cast<std::size_t>(k)];
    if (!fr.available) {
      continue;
    }
    const auto frame = static_cast<Frame>(k);
    const std::string frameWord = frameName(frame);
    NetPicture net;
    net.title = who;
    net.coordinates = frameWord;
    // Each specimen is turned by the orientation of its own sample. One that can't be evaluated is
    // left out of the points, while the mean is still drawn.
    for (std::uint32_t i : g.specimens) {
      Evaluation e;
      std::string problem;
      if (specimenInFrame(run.specimens[i], orientationOfSpecimen(run, i), frame, &e, &problem)) {
        PlotPoint p;
        p.name = run.specimens[i].name;
        p.axes = e.axes;
        p.anisotropic = e.anisotropic;
        net.points.push_back(p);
      }
    }
    const ChosenRegion region = regionOf(fr, wanted);
    MeanAxes mean;
    mean.axes = fr.hext.axes;
    mean.ellipses = region.ellipses;
    // Holds for every choice, because regionOf falls back to Hext.
    mean.hasEllipses = true;
    mean.label = std::string("mean, ") + (site.single ? "95 % Hext" : regionShort(region.kind));
    net.means.push_back(mean);
    net.note = fr.hext.anisotropic ? "mean tensor anisotropic at 95 %"
                                   : "mean tensor not anisotropic at 95 %";
    net.noteIsWarning = !fr.hext.anisotropic;
    pictures.push_back({base + "-" + safeFileName(frameWord) + "-net.svg",
                        who + ", " + frameWord + " coordinates", netSvg(net)});
    const BootstrapStatistics& b =
        wanted == Confidence::Parametric && fr.parametric.valid ? fr.parametric : fr.simple;
    // Statistics can be valid without their sorted values, and the picture can't be drawn without
    // them.
    if (b.valid && !b.sortedTau[0].empty()) {
      BootstrapPicture boot;
      boot.title = who;
      // Comparing addresses tells which statistics b refers to, so the subtitle names the
      // bootstrap shown even after the fallback to the simple one.
      boot.subtitle = std::string(&b == &fr.parametric ? "parametric" : "simple") + " bootstrap, " +
                      std::to_string(b.draws) + " draws, " + frameWord + " coordinates";
      boot.sortedTau = b.sortedTau;
      boot.low = b.tauLow;
      boot.high = b.tauHigh;
      pictures.push_back({base + "-" + safeFileName(frameWord) + "-boot.svg",
                          who + ", bootstrapped principal values", bootstrapSvg(boot)});
    }
  }
  // One P'-T plot serves all frames: a rotation changes the directions of the axes but not the
  // principal values, so P' and T are the same in each. Specimen coordinates need no orientation,
  // hence the default one.
  ShapePicture shape;
  shape.title = who;
  shape.subtitle = counted(site.n, "specimen", "specimens") + " and their mean";
  for (std::uint32_t i : g.specimens) {
    Evaluation e;
    std::string problem;
    if (specimenInFrame(run.specimens[i], SampleOrientation{}, Frame::Specimen, &e, &problem)) {
      PlotPoint p;
      p.name = run.specimens[i].name;
      p.pJelinek = e.pJelinek;
      p.shape = e.shape;
      p.anisotropic = e.anisotropic;
      shape.points.push_back(p);
    }
  }
  if (site.frames[0].available) {
    shape.means.push_back(groupPoint(site, Frame::Specimen, run.options.confidence));
    // The legend mentions error bars only if groupPoint found finite bounds.
    if (std::isfinite(shape.means.back().pLow)) {
      shape.errorBars = groupErrorBars(run.options.confidence);
    }
  }
  pictures.push_back({base + "-pt.svg", who + ", P' and T", shapePlotSvg(shape)});
  return pictures;
}

}  // namespace iarmeval
