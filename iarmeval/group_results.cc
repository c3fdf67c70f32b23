/*
 * Evaluates the samples and sites of a run and writes the results as report blocks and CSV rows.
 * visitGroupResults computes one noise factor per design, then hands windows of groups to several
 * threads. For each coordinate system computeGroup works out the Hext mean, Jelinek's statistics
 * and the input of the bootstrap, and it runs the bootstraps last. The threads only read the
 * Shared data and write each to a result of its own; the visitor runs on the calling thread, in
 * group order, samples before sites. Results point into the grouping, which must outlive them.
 */
#include "iarmeval/group_results.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "iarmeval/orientation.h"
#include "iarmeval/report.h"

namespace iarmeval {
namespace {

// What every group of a run shares: the noise factor of each design met.
struct Shared {
  const SpecimenList* specimens = nullptr;
  const Grouping* grouping = nullptr;
  const SampleTable* table = nullptr;
  const GroupOptions* options = nullptr;
  // fits and noise run in parallel: noise[k] belongs to fits[k]. Both are complete before the
  // first thread starts and must not grow afterwards, since computeGroup passes on pointers into
  // noise.
  std::vector<const DesignFit*> fits;
  std::vector<std::array<double, 36>> noise;
};

// Designs are told apart by address, not by content. A specimen without a fit gets a null pointer,
// as no null is ever stored in fits; computeGroup uses this to leave out the parametric bootstrap.
const std::array<double, 36>* noiseOf(const Shared& shared, const DesignFit* fit) {
  for (std::size_t k = 0; k < shared.fits.size(); ++k) {
    if (shared.fits[k] == fit) {
      return &shared.noise[k];
    }
  }
  return nullptr;
}

SampleOrientation specimenOrientation(const Shared& shared, std::uint32_t specimen) {
  const std::int32_t sample = shared.grouping->sampleOf[specimen];
  if (sample < 0) {
    return {};
  }
  return orientationOf(shared.grouping->samples[static_cast<std::size_t>(sample)], shared.table);
}

// Expects a freshly constructed result: fields that are not reached, such as the bootstrap of a
// single specimen, keep their defaults. It runs on several threads at once and so may change
// nothing but *result and its own locals.
void computeGroup(const Shared& shared, const Group& group, bool keep, GroupResult* result) {
  const SpecimenList& specimens = *shared.specimens;
  const GroupOptions& options = *shared.options;
  result->group = &group;
  result->n = static_cast<int>(group.specimens.size());
  result->single = result->n == 1;
  std::vector<SampleOrientation> orientations;
  orientations.reserve(group.specimens.size());
  for (std::uint32_t i : group.specimens) {
    orientations.push_back(specimenOrientation(shared, i));
  }
  BootstrapInput input;
  std::vector<Tensor6> tensors;
  for (int f = 0; f < frameCount; ++f) {
    const auto frame = static_cast<Frame>(f);
    FrameResult& out = result->frames[static_cast<std::size_t>(f)];
    // A frame needs the consent of every specimen: one without a usable orientation takes the
    // frame away from the whole group. The test for an empty group is needed because all_of is
    // true for an empty range.
    out.available = !group.specimens.empty() &&
                    std::all_of(orientations.begin(), orientations.end(),
                                [&](const SampleOrientation& o) { return frameAllowed(o, frame); });
    if (!out.available) {
      continue;
    }
    std::string problem;
    // One specimen has no scatter to estimate from, so its own fit is taken over for the frame,
    // and Jelinek's statistics are left out.
    if (result->single) {
      if (!specimenInFrame(specimens[group.specimens[0]], orientations[0], frame, &out.hext,
                           &problem)) {
        result->failed = true;
        result->problem = problem;
        out.available = false;
      }
      continue;
    }
    // The vector is reused from frame to frame and must be emptied, or the mean would mix
    // coordinate systems.
    tensors.clear();
    std::vector<std::array<double, 36>> maps;
    for (std::size_t k = 0; k < group.specimens.size(); ++k) {
      const Mat3 r = frameRotation(orientations[k], frame);
      tensors.push_back(rotatedTensor(specimens[group.specimens[k]].s, r));
      // Frame 0 is the specimen's own system, and its list of maps stays empty.
      if (f > 0) {
        maps.push_back(tensorRotationMap(r));
      }
    }
    // A failure costs only this frame; the others are still tried. If several fail, problem keeps
    // the text of the last one.
    if (!hextMean(tensors, &out.hext, &problem)) {
      result->failed = true;
      result->problem = std::string(frameName(frame)) + " mean tensor: " + problem;
      out.available = false;
      continue;
    }
    // hextMean sees only the tensors, so the mean remanence is put together here from the
    // specimens: 2, 4 and 6 A/m in a group of three add up to 4.
    out.hext.meanRemanence = 0;
    for (std::uint32_t i : group.specimens) {
      out.hext.meanRemanence += specimens[i].meanRemanence / result->n;
    }
    out.jelinek = jelinekStatistics(tensors, out.hext);
    // Only frames whose mean succeeded are switched on for the bootstrap, together with their maps
    // and the mean axes as reference.
    input.frames[static_cast<std::size_t>(f)] = true;
    input.toFrame[static_cast<std::size_t>(f)] = std::move(maps);
    for (std::size_t a = 0; a < 3; ++a) {
      input.referenceAxes[static_cast<std::size_t>(f)][a] = out.hext.axes[a].vector;
    }
  }
  // Bootstrap statistics need at least two specimens to draw from and two draws to compare;
  // otherwise both kinds keep their defaults.
  if (result->single || options.draws < 2) {
    return;
  }
  // A site's bedding is most often one for all its samples.
  if (input.frames[2]) {
    const SampleOrientation& first = orientations[0];
    // The comparison is exact: dips of 30 and 30.1 degrees count as different beddings.
    input.commonBedding =
        std::all_of(orientations.begin(), orientations.end(), [&](const SampleOrientation& o) {
          return o.bedDipDirection == first.bedDipDirection && o.bedDip == first.bedDip;
        });
    // Set from the first specimen in either case; commonBedding says whether it holds for the
    // whole group.
    input.bedding = tiltRotation(first.bedDipDirection, first.bedDip);
  }
  // Tensors, sigmas and noise factors are filled in the order of group.specimens, the same order
  // as the maps above, so that one index means one specimen in all of them.
  for (std::uint32_t i : group.specimens) {
    input.tensors.push_back(specimens[i].s);
    input.sigmas.push_back(specimens[i].sigma);
    input.noise.push_back(noiseOf(shared, specimens[i].fit));
  }
  // The seed depends on the run's seed and the group's identity, not on the thread or the order of
  // computation, so the number of threads does not change the draws.
  const std::uint64_t seed = groupSeed(options.seed, group.level, group.name, group.aarm);
  std::array<BootstrapStatistics, frameCount> simple;
  std::array<BootstrapStatistics, frameCount> parametric;
  BootstrapRequest request;
  request.draws = options.draws;
  request.keepDraws = keep;
  request.seed = seed;
  request.parametric = false;
  bootstrapGroup(input, request, &simple);
  // The parametric bootstrap needs the noise factor of every specimen's design; one missing factor
  // rules it out for the group.
  const bool noiseKnown = std::all_of(input.noise.begin(), input.noise.end(),
                                      [](const std::array<double, 36>* p) { return p != nullptr; });
  if (noiseKnown) {
    // The XOR with a constant gives this bootstrap a seed different from the simple one's, yet
    // just as reproducible. The number of draws and keepDraws carry over in request.
    request.seed = seed ^ 0x7061726d65747269ull;
    request.parametric = true;
    bootstrapGroup(input, request, &parametric);
  }
  for (std::size_t f = 0; f < frameCount; ++f) {
    result->frames[f].simple = std::move(simple[f]);
    result->frames[f].parametric = std::move(parametric[f]);
  }
}

std::string typeOf(const Group& g) {
  return g.aarm ? "AARM" : "AIRM";
}

template <typename... Parts>
void add(std::string& o, const Parts&... parts) {
  ((o += parts), ...);
}

// Aligns to the right and never cuts: a text wider than its column is kept whole and pushes the
// rest of the line over.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.insert(0, width - text.size(), ' ');
  }
  return text;
}

std::string fixedIn(double value, int width, int decimals) {
  return padded(fixedText(value, decimals), static_cast<std::size_t>(width));
}

// Three decimals and an exponent, so 0.000123456 becomes 1.235E-04. A value that is not finite
// shows as "-".
std::string scientificText(double value) {
  if (!std::isfinite(value)) {
    return "-";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3E", value);
  return text;
}

// An empty cell stands for a value that is not finite; the comma around it still keeps the columns
// in place.
std::string cellOf(double value, int decimals) {
  return std::isfinite(value) ? fixedText(value, decimals) : std::string();
}

void appendFrameBlock(const FrameResult& fr, Frame frame, bool single, std::string& o) {
  const Evaluation& e = fr.hext;
  add(o, "  ", frameName(frame), " coordinates",
      single ? " (the specimen's own fit)\n" : " (sigma and nf from the specimens' scatter)\n");
  o += "  mean tensor:       s11       s22       s33       s12       s23       s13\n";
  o += "              ";
  for (double v : e.s) {
    o += fixedIn(v, 10, 6);
  }
  o += '\n';
  o += "  axis       tau      dec     inc     Hext eta zeta   Jelinek eta zeta\n";
  const std::array<ConfidenceEllipse, 3> hext = hextEllipses(e);
  for (std::size_t i = 0; i < 3; ++i) {
    const Axis& a = e.axes[i];
    add(o, "  V", std::to_string(i + 1), "  ", fixedIn(a.tau, 10, 6), fixedIn(a.declination, 9, 1),
        fixedIn(a.inclination, 8, 1), fixedIn(hext[i].eta, 13, 1), fixedIn(hext[i].zeta, 5, 1));
    if (fr.jelinek.valid) {
      add(o, fixedIn(fr.jelinek.ellipses[i].eta, 16, 1),
          fixedIn(fr.jelinek.ellipses[i].zeta, 5, 1));
    } else {
      // The dashes end where the two numbers would, at widths 16 and 5.
      o += "               -    -";
    }
    o += '\n';
  }
  add(o, "  P ", fixedText(e.p, 4), "   P' ", fixedText(e.pJelinek, 4), "   T ",
      fixedText(e.shape, 4), "   L ", fixedText(e.lineation, 4), "   F ", fixedText(e.foliation, 4),
      '\n');
  add(o, "  sigma ", scientificText(e.sigma), "   nf ", std::to_string(e.nf), '\n');
  // The words are padded to 11 characters, the width of the number they replace, so the critical
  // values stay aligned.
  const auto fValue = [&](double v) {
    return e.exactFit ? std::string("  exact fit") : fixedIn(v, 11, 2);
  };
  o += "  Hext tests at 95 %          value   critical   result\n";
  add(o, "    anisotropy     F  ", fValue(e.fTest), fixedIn(e.critical5, 11, 4), "   ",
      (e.anisotropic ? "anisotropic" : "not anisotropic"), '\n');
  add(o, "    t1 against t2  F12", fValue(e.f12), fixedIn(e.critical2, 11, 4), "   ",
      (e.distinct12 ? "t1 > t2" : "t1 = t2"), '\n');
  add(o, "    t2 against t3  F23", fValue(e.f23), fixedIn(e.critical2, 11, 4), "   ",
      (e.distinct23 ? "t2 > t3" : "t2 = t3"), '\n');
  if (fr.jelinek.valid) {
    add(o, "  Jelinek standard errors   t1 ", fixedText(fr.jelinek.tauError[0], 6), "   t2 ",
        fixedText(fr.jelinek.tauError[1], 6), "   t3 ", fixedText(fr.jelinek.tauError[2], 6), '\n');
  }
  for (int kind = 0; kind < 2; ++kind) {
    const BootstrapStatistics& b = kind == 0 ? fr.simple : fr.parametric;
    if (!b.valid) {
      continue;
    }
    // The heading goes above the first valid kind: above the simple bootstrap, or above the
    // parametric one if the simple is not valid.
    if (kind == 0 || !fr.simple.valid) {
      add(o, "  bootstrap, ", std::to_string(b.draws),
          " draws   axis     dec    inc    eta   zeta   tau 95 % bounds\n");
    }
    for (std::size_t i = 0; i < 3; ++i) {
      add(o,
          i == 0 ? (kind == 0 ? "    simple       " : "    parametric   ") : "                 ");
      add(o, "        V", std::to_string(i + 1), ' ', fixedIn(b.axes[i].declination, 7, 1),
          fixedIn(b.axes[i].inclination, 7, 1), fixedIn(b.ellipses[i].eta, 7, 1),
          fixedIn(b.ellipses[i].zeta, 7, 1), fixedIn(b.tauLow[i], 11, 6),
          fixedIn(b.tauHigh[i], 9, 6), '\n');
    }
  }
}

}  // namespace

const char* confidenceName(Confidence c) {
  switch (c) {
  case Confidence::Hext:
    return "hext";
  case Confidence::Jelinek:
    return "jelinek";
  case Confidence::Bootstrap:
    return "bootstrap";
  case Confidence::Parametric:
    return "parametric";
  }
  return "?";
}

// Compares with the names of confidenceName, so each spelling is kept in one place. The match is
// exact, capitals included, and *c stays as it was when nothing matches.
bool readConfidence(std::string_view text, Confidence* c) {
  for (Confidence k :
       {Confidence::Hext, Confidence::Jelinek, Confidence::Bootstrap, Confidence::Parametric}) {
    if (text == confidenceName(k)) {
      *c = k;
      return true;
    }
  }
  return false;
}

SampleOrientation orientationOf(const Group& sample, const SampleTable* table) {
  // No table, no row for the sample and an index beyond the table all give the default
  // orientation.
  if (table == nullptr || sample.table < 0 ||
      static_cast<std::size_t>(sample.table) >= table->rows.size()) {
    return {};
  }
  return table->rows[static_cast<std::size_t>(sample.table)].orientation;
}

void visitGroupResults(const SpecimenList& specimens, const Grouping& grouping,
                       const SampleTable* table, const GroupOptions& options,
                       const std::function<void(const GroupResult&)>& visit) {
  Shared shared;
  shared.specimens = &specimens;
  shared.grouping = &grouping;
  shared.table = table;
  shared.options = &options;
  for (const SpecimenRecord& s : specimens) {
    // Each design is evaluated once however many specimens share it: 500 specimens with two
    // designs need two factors.
    if (s.fit != nullptr && noiseOf(shared, s.fit) == nullptr) {
      shared.fits.push_back(s.fit);
      shared.noise.push_back(designNoiseFactor(*s.fit));
    }
  }
  const std::size_t samples = grouping.samples.size();
  const std::size_t total = samples + grouping.sites.size();
  // hardware_concurrency may return 0 when the number is unknown, hence the minimum of 1.
  unsigned threads = options.threads > 0 ? static_cast<unsigned>(options.threads)
                                         : std::max(1u, std::thread::hardware_concurrency());
  // The groups go in windows of 16 per thread: computed together,
  // then visited in order and let go.
  const std::size_t window = std::size_t{16} * threads;
  std::vector<GroupResult> results;
  for (std::size_t first = 0; first < total; first += window) {
    const std::size_t count = std::min(window, total - first);
    // Replaces the results of the last window, so a reference given to visit is good only during
    // that call; a visitor that needs the result later must copy it.
    results.assign(count, GroupResult());
    std::atomic<std::size_t> next{0};
    const auto work = [&]() {
      while (true) {
        // The counter hands each index to exactly one thread, and a slow group holds up only its
        // own thread. Each thread stops at the first index at or beyond count.
        const std::size_t k = next.fetch_add(1);
        if (k >= count) {
          return;
        }
        const std::size_t g = first + k;
        // Groups are numbered through, samples first: with 10 samples, g = 12 is the site with
        // index 2.
        const bool sample = g < samples;
        const std::size_t i = sample ? g : g - samples;
        // keepDraws is compared with the index within the level, so the first keepDraws samples
        // and the first keepDraws sites both keep their draws.
        computeGroup(shared, sample ? grouping.samples[i] : grouping.sites[i],
                     i < options.keepDraws, &results[k]);
      }
    };
    const auto used = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does its share in work() below: 4 threads mean 3 new
    // ones. A window with fewer groups than threads starts fewer.
    for (unsigned t = 1; t < used; ++t) {
      pool.emplace_back(work);
    }
    work();
    // All threads must be done before the results are read.
    for (std::thread& t : pool) {
      t.join();
    }
    for (const GroupResult& r : results) {
      visit(r);
    }
  }
}

GroupResults computeGroupResults(const SpecimenList& specimens, const Grouping& grouping,
                                 const SampleTable* table, const GroupOptions& options) {
  GroupResults results;
  // The copy is necessary, as the visited result is replaced with the next window.
  visitGroupResults(specimens, grouping, table, options, [&](const GroupResult& r) {
    (r.group->level == Level::Site ? results.sites : results.samples).push_back(r);
  });
  return results;
}

// The ellipses are written before validity is known, so they may be used only when the function
// returns true.
bool chosenEllipses(const FrameResult& frame, Confidence c,
                    std::array<ConfidenceEllipse, 3>* ellipses) {
  switch (c) {
  case Confidence::Hext:
    *ellipses = hextEllipses(frame.hext);
    return frame.available;
  case Confidence::Jelinek:
    *ellipses = frame.jelinek.ellipses;
    return frame.jelinek.valid;
  case Confidence::Bootstrap:
    *ellipses = frame.simple.ellipses;
    return frame.simple.valid;
  case Confidence::Parametric:
    *ellipses = frame.parametric.ellipses;
    return frame.parametric.valid;
  }
  return false;
}

void appendGroupBlock(const GroupResult& r, const SpecimenList& specimens, const GroupList& samples,
                      std::string* out) {
  std::string& o = *out;
  const Group& g = *r.group;
  std::string head = std::string(g.level == Level::Site ? "Site " : "Sample ") + g.name;
  std::string counts = std::to_string(r.n) + (r.n == 1 ? " specimen" : " specimens");
  if (g.level == Level::Site) {
    counts +=
        ", " + std::to_string(g.samples.size()) + (g.samples.size() == 1 ? " sample" : " samples");
  } else if (!g.site.empty()) {
    counts += ", site " + g.site;
  }
  std::string first = head + "  (" + counts + ")";
  // The type must end at column 80, which leaves 74 characters and at least two blanks for the
  // heading. A longer one loses its counts and, if need be, the end of the name. Without this
  // limit the subtraction below could wrap around to a huge number of blanks.
  if (first.size() > 74) {
    first = head.substr(0, std::min<std::size_t>(head.size(), 74));
  }
  // "Sample A1  (3 specimens, site A)" has 32 characters, so 44 blanks follow and the four letters
  // of the type fill columns 77 to 80.
  add(o, first, std::string(76 - first.size(), ' '), typeOf(g), '\n');
  // The members, as many as fit on a line.
  std::string members = g.level == Level::Site ? "  samples:" : "  specimens:";
  const std::size_t count = g.level == Level::Site ? g.samples.size() : g.specimens.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::string& name =
        g.level == Level::Site ? samples[g.samples[k]].name : specimens[g.specimens[k]].name;
    const std::string more = " and " + std::to_string(count - k) + " more";
    // While further names follow, a name is added only if the "and N more" text would still fit
    // after it, so the line stays within 80 characters wherever it is broken off. The last name
    // needs no such reserve.
    if (members.size() + name.size() + 2 + (k + 1 < count ? more.size() : 0) > 80) {
      members += more;
      break;
    }
    add(members, k == 0 ? " " : ", ", name);
  }
  add(o, members, '\n');
  // Frames that succeeded are still printed below this message.
  if (r.failed) {
    add(o, "  not evaluated: ", r.problem, '\n');
  }
  for (int f = 0; f < frameCount; ++f) {
    const FrameResult& fr = r.frames[static_cast<std::size_t>(f)];
    if (fr.available) {
      appendFrameBlock(fr, static_cast<Frame>(f), r.single, o);
    }
  }
  o += '\n';
}

// The order of the 124 columns must match appendGroupCsvRows, which writes cells by position
// alone. The loops build names such as jelinek_v1_eta_dec and boot_v3_tau_high.
std::string groupCsvHeader() {
  std::string h =
      "level,name,site,type,specimens,samples,coordinates,tilt_correction,"
      "s11,s22,s33,s12,s23,s13,sigma,nf,"
      "t1,v1_dec,v1_inc,t2,v2_dec,v2_inc,t3,v3_dec,v3_inc,P,P_prime,T,L,F,"
      "F_test,F_crit_95,anisotropic,F12,F23,F12_F23_crit_95,t1_gt_t2,t2_gt_t3,"
      "E12_deg,E23_deg,E13_deg";
  for (const char* axis : {"v1", "v2", "v3"}) {
    for (const char* part : {"eta", "eta_dec", "eta_inc", "zeta", "zeta_dec", "zeta_inc"}) {
      add(h, ",jelinek_", axis, '_', part);
    }
  }
  h += ",jelinek_t1_se,jelinek_t2_se,jelinek_t3_se";
  for (const char* kind : {"boot", "pboot"}) {
    add(h, ',', kind, "_draws");
    for (const char* axis : {"v1", "v2", "v3"}) {
      for (const char* part : {"dec", "inc", "eta", "eta_dec", "eta_inc", "zeta", "zeta_dec",
                               "zeta_inc", "tau_low", "tau_high"}) {
        add(h, ',', kind, '_', axis, '_', part);
      }
    }
  }
  return h + '\n';
}

namespace {

// Writes six cells, each with its comma in front: the semi-angle eta and the declination and
// inclination it points to, then the same for zeta.
void addEllipseCells(std::string& o, const ConfidenceEllipse& e) {
  double d = 0;
  double i = 0;
  directionOf(e.etaToward, &d, &i);
  add(o, ',', cellOf(e.eta, 3), ',', cellOf(d, 2), ',', cellOf(i, 2));
  directionOf(e.zetaToward, &d, &i);
  add(o, ',', cellOf(e.zeta, 3), ',', cellOf(d, 2), ',', cellOf(i, 2));
}

// Eight significant digits whatever the size, so 1234.56789 becomes 1234.5679. A value that is not
// finite gives an empty cell.
std::string cell8(double value) {
  if (!std::isfinite(value)) {
    return {};
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.8g", value);
  return text;
}

}  // namespace

// One row per available coordinate system, each with the same number of cells: parts that are not
// valid are written as empty cells, not left out.
void appendGroupCsvRows(const GroupResult& r, std::string* out) {
  std::string& o = *out;
  const Group& g = *r.group;
  for (int f = 0; f < frameCount; ++f) {
    const FrameResult& fr = r.frames[static_cast<std::size_t>(f)];
    if (!fr.available) {
      continue;
    }
    const Evaluation& e = fr.hext;
    add(o, g.level == Level::Site ? "site" : "sample", ',', csvQuoted(g.name), ',',
        csvQuoted(g.site), ',', typeOf(g), ',', std::to_string(r.n), ',',
        std::to_string(g.level == Level::Site ? g.samples.size() : 1), ',',
        frameName(static_cast<Frame>(f)), ',',
        std::to_string(tiltCorrectionCode(static_cast<Frame>(f))));
    for (double v : e.s) {
      add(o, ',', cell8(v));
    }
    add(o, ',', cell8(e.sigma), ',', std::to_string(e.nf));
    for (const Axis& a : e.axes) {
      add(o, ',', cell8(a.tau), ',', cellOf(a.declination, 2), ',', cellOf(a.inclination, 2));
    }
    add(o, ',', cell8(e.p), ',', cell8(e.pJelinek), ',', cell8(e.shape), ',', cell8(e.lineation),
        ',', cell8(e.foliation));
    add(o, ',', cell8(e.fTest), ',', cell8(e.critical5), ',', e.anisotropic ? "yes" : "no", ',',
        cell8(e.f12), ',', cell8(e.f23), ',', cell8(e.critical2), ',', e.distinct12 ? "yes" : "no",
        ',', e.distinct23 ? "yes" : "no");
    add(o, ',', cellOf(e.e12, 3), ',', cellOf(e.e23, 3), ',', cellOf(e.e13, 3));
    for (std::size_t i = 0; i < 3; ++i) {
      if (fr.jelinek.valid) {
        addEllipseCells(o, fr.jelinek.ellipses[i]);
      } else {
        // Six commas for the six cells of addEllipseCells.
        o += ",,,,,,";
      }
    }
    for (std::size_t i = 0; i < 3; ++i) {
      add(o, ',', fr.jelinek.valid ? cell8(fr.jelinek.tauError[i]) : std::string());
    }
    for (const BootstrapStatistics* b : {&fr.simple, &fr.parametric}) {
      if (!b->valid) {
        // One cell for the number of draws and ten for each of the three axes make 31.
        o += std::string(31, ',');
        continue;
      }
      add(o, ',', std::to_string(b->draws));
      for (std::size_t i = 0; i < 3; ++i) {
        add(o, ',', cellOf(b->axes[i].declination, 2), ',', cellOf(b->axes[i].inclination, 2));
        addEllipseCells(o, b->ellipses[i]);
        add(o, ',', cell8(b->tauLow[i]), ',', cell8(b->tauHigh[i]));
      }
    }
    o += '\n';
  }
}

}  // namespace iarmeval
