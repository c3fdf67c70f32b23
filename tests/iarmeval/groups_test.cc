// Samples and sites: the samples table, the naming rule, the longest-name
// rule, and the bootstrap's repeatability and spread.

#include "iarmeval/groups.h"

#include <gtest/gtest.h>

#include <cmath>

#include "iarmeval/bootstrap.h"
#include "iarmeval/group_results.h"
#include "iarmeval/orientation.h"

namespace iarmeval {
namespace {

// The first three elements are the diagonal and sum to 1, the last three are the off-diagonal
// ones. No design fit is set, which is enough for grouping; makeSite() adds one for the bootstrap.
SpecimenRecord record(const std::string& name, bool aarm = true) {
  SpecimenRecord r;
  r.name = name;
  r.aarm = aarm;
  r.s = {0.36, 0.34, 0.30, 0, 0, 0};
  r.sigma = 0.002;
  r.nf = 12;
  return r;
}

// A group holds indices and not names, so the list passed here has to be the one the grouping was
// made from, in the same order.
std::vector<std::string> specimenNames(const Grouping& g, const Group& group,
                                       const SpecimenList& specimens) {
  (void)g;
  std::vector<std::string> names;
  for (std::uint32_t i : group.specimens) {
    names.push_back(specimens[i].name);
  }
  return names;
}

TEST(SamplesTable, ReadsColumnsInAnyOrder) {
  const std::string text =
      "tab\tsamples\r\n"
      "site\tsample\tdip\tazimuth\tbed_dip\tbed_dip_direction\tlithologies\r\n"
      "A\tA1\t33\t12\t38\t20\tbasalt\r\n"
      "A\tA10\t-10\t355.5\t\t\t\r\n"
      "B\tB1\t\t\t\t\t\r\n"
      "A\tA1\t0\t0\t0\t0\t\r\n";
  SampleTable table;
  std::string err;
  std::vector<std::string> warnings;
  ASSERT_TRUE(readSamplesText(text, "s.txt", &table, &err, &warnings)) << err;
  // Four rows are given and three kept. The first A1 wins: its azimuth stays 12 and is not
  // replaced by the 0 of the repetition.
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.rows[0].sample, "A1");
  EXPECT_EQ(table.rows[0].site, "A");
  EXPECT_TRUE(table.rows[0].orientation.oriented);
  EXPECT_DOUBLE_EQ(table.rows[0].orientation.azimuth, 12);
  EXPECT_DOUBLE_EQ(table.rows[0].orientation.dip, 33);
  EXPECT_TRUE(table.rows[0].orientation.bedding);
  EXPECT_DOUBLE_EQ(table.rows[0].orientation.bedDipDirection, 20);
  EXPECT_DOUBLE_EQ(table.rows[0].orientation.bedDip, 38);
  // A10 has azimuth and dip but empty bedding cells, so it is oriented without a bedding. Empty
  // cells mean that a value is not given, not that it is 0.
  EXPECT_TRUE(table.rows[1].orientation.oriented);
  EXPECT_FALSE(table.rows[1].orientation.bedding);
  EXPECT_FALSE(table.rows[2].orientation.oriented);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "s.txt:6: warning: sample A1 again (first in line 3), this row ignored");
}

TEST(SamplesTable, RefusesWhatIsNotOne) {
  // Each text has one error, found in the first line, in the column names or in the first row. A
  // text that ends before its column names has no line to blame, so that message names the file
  // only.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"tab\tspecimens\nsample\n", "s.txt:1: not a MagIC samples table"},
      {"tab\tsamples\nsite\tname\nA\tA1\n", "s.txt:2: no column \"sample\""},
      {"tab\tsamples\nsample\tazimuth\tdip\nA1\t361\t0\n",
       "s.txt:3: azimuth 361 is out of range (0 to 360)"},
      {"tab\tsamples\nsample\tazimuth\tdip\nA1\t10\tdown\n",
       "s.txt:3: dip \"down\" is not a number"},
      {"tab\tsamples\nsample\tbed_dip\nA1\t-91\n", "s.txt:3: bed_dip -91 is out of range"},
      {"tab\tsamples\n", "s.txt: no column names"},
  };
  for (const auto& c : cases) {
    SampleTable table;
    std::string err;
    std::vector<std::string> warnings;
    EXPECT_FALSE(readSamplesText(c.text, "s.txt", &table, &err, &warnings)) << c.text;
    // Only the beginning is compared, so a case may leave out the end of a message, as the one for
    // bed_dip does.
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
  }
}

TEST(Grouping, LongestSampleNameWins) {
  SampleTable table;
  // The fields are sample, site, orientation and the line of the row; the orientations are left
  // empty. B1 has no site.
  table.rows = {{"A1", "A", {}, 3}, {"A10", "A", {}, 4}, {"B1", "", {}, 5}};
  // "A10a" begins with both "A1" and "A10" and has to go to the longer one. "A1" is itself a
  // sample's name and counts as a specimen of it. "C1a" begins with none of the names, and the
  // last record is AIRM, as its flag is false.
  const SpecimenList specimens = {record("A1a"),       record("A10a"), record("A1"),
                                  record("A10b"),      record("C1a"),  record("B1x"),
                                  record("A1b", false)};
  const Grouping g = groupByTable(specimens, table);
  // Three groups of AARM and one of AIRM: the same sample name measured with the two types makes
  // two groups.
  ASSERT_EQ(g.samples.size(), 4u);
  EXPECT_EQ(g.samples[0].name, "A1");
  EXPECT_EQ(specimenNames(g, g.samples[0], specimens), (std::vector<std::string>{"A1a", "A1"}));
  EXPECT_EQ(g.samples[1].name, "A10");
  EXPECT_EQ(specimenNames(g, g.samples[1], specimens), (std::vector<std::string>{"A10a", "A10b"}));
  EXPECT_EQ(g.samples[2].name, "B1");
  // The AIRM specimen of A1 is a group of its own.
  EXPECT_EQ(g.samples[3].name, "A1");
  EXPECT_FALSE(g.samples[3].aarm);
  // Site A of AARM has both samples, B1 has no site.
  ASSERT_EQ(g.sites.size(), 2u);
  EXPECT_EQ(g.sites[0].name, "A");
  // A1a and A1 come from sample A1, A10a and A10b from A10. The AIRM specimen is not counted here
  // but in the second site, which is also named A.
  EXPECT_EQ(g.sites[0].specimens.size(), 4u);
  EXPECT_EQ(g.sites[0].samples.size(), 2u);
  EXPECT_FALSE(g.sites[1].aarm);
  // The 4 is the index of C1a in the list of specimens.
  EXPECT_EQ(g.unplaced, (std::vector<std::uint32_t>{4}));
  EXPECT_EQ(unplacedWarning(specimens, g.unplaced),
            "1 specimen belongs to no sample (kept with their own results): C1a");
}

TEST(Grouping, NamingRuleCutsTrailingCharacters) {
  NamingRule rule;
  ASSERT_TRUE(readNamingRule("1,2", &rule));
  EXPECT_EQ(rule.sampleCut, 1);
  EXPECT_EQ(rule.siteCut, 2);
  // A rule is exactly two numbers of at most two digits with a comma between them: a missing or
  // third number, a letter, a sign and 100 are all refused.
  for (const char* bad : {"", "1", "1,", ",2", "a,1", "1,2,3", "100,1", "-1,2"}) {
    EXPECT_FALSE(readNamingRule(bad, &rule)) << bad;
  }
  // Set anew, so that the grouping does not depend on what the refused readings left behind.
  rule = {1, 2};
  // "S01-1a" loses one character for the sample "S01-1" and two more for the site "S01". "a" has
  // nothing left after the first cut and stays unplaced; "xy" gives the sample "x", from which two
  // more cannot be cut.
  const SpecimenList specimens = {record("S01-1a"), record("S01-1b"), record("S01-2a"), record("a"),
                                  record("xy")};
  const Grouping g = groupByRule(specimens, rule);
  ASSERT_EQ(g.samples.size(), 3u);
  EXPECT_EQ(g.samples[0].name, "S01-1");
  EXPECT_EQ(g.samples[0].site, "S01");
  EXPECT_EQ(g.samples[2].name, "x");
  EXPECT_EQ(g.samples[2].site, "");  // too short for a site
  ASSERT_EQ(g.sites.size(), 1u);
  EXPECT_EQ(g.sites[0].specimens.size(), 3u);
  EXPECT_EQ(g.unplaced, (std::vector<std::uint32_t>{3}));
}

// Names are UTF-8 (a DOS name's letters such as "\xC3\x9C" are two bytes): the
// rule cuts characters, never a character in two.
TEST(Grouping, NamingRuleCutsCharactersNotBytes) {
  // The first name ends in a letter of two bytes. Cutting a single byte would leave half of it
  // behind, and the two specimens would end up in different samples instead of both in the one
  // ending in "L1".
  const SpecimenList specimens = {record("M\xC3\x9CL1\xC3\xA4"), record("M\xC3\x9CL1b")};
  const Grouping g = groupByRule(specimens, NamingRule{1, 2});
  ASSERT_EQ(g.samples.size(), 1u);
  EXPECT_EQ(g.samples[0].name, "M\xC3\x9CL1");
  EXPECT_EQ(g.samples[0].specimens.size(), 2u);
  EXPECT_EQ(g.samples[0].site, "M\xC3\x9C");
}

TEST(Grouping, WarningNamesTwentyAndCountsTheRest) {
  SpecimenList specimens;
  std::vector<std::uint32_t> unplaced;
  // The names run from X0 to X24. Twenty of them, up to X19, are written out, which leaves 5 to be
  // counted.
  for (std::uint32_t k = 0; k < 25; ++k) {
    specimens.push_back(record("X" + std::to_string(k)));
    unplaced.push_back(k);
  }
  const std::string w = unplacedWarning(specimens, unplaced);
  EXPECT_EQ(w.rfind("25 specimens belong to no sample (kept with their own results): X0, X1,", 0),
            0u);
  EXPECT_NE(w.find("X19 and 5 more"), std::string::npos) << w;
  EXPECT_EQ(w.find('\n'), std::string::npos);
}

// A site of specimens scattered about one tensor, measured with both designs.
struct Site {
  SpecimenList specimens;
  Grouping grouping;
  // The records of the specimens point to these two fits. A copied Site would have records that
  // still point into the first one, so a Site is filled in place and has to outlive the results
  // computed from it.
  DesignFit three;
  DesignFit six;
};

// Fills the site through a pointer and returns nothing: the ASSERT macros need a void function,
// and the fits must not move once the records point to them.
void makeSite(Site* site, int count, double scatter, double sigma) {
  std::string err;
  ASSERT_TRUE(prepareFit(builtInDesign(3), &site->three, &err));
  ASSERT_TRUE(prepareFit(builtInDesign(6), &site->six, &err));
  Random random;
  // A fixed seed gives the same specimens in each run, so a test either passes or fails
  // repeatably.
  seedRandom(&random, 99);
  for (int k = 0; k < count; ++k) {
    // With k from 0 the names are S1-0a, S1-1b, S1-2c, S1-0d and so on: three samples in turn, and
    // a letter that differs for each specimen. One letter is enough for up to 26 specimens, and
    // the rule at the end cuts exactly one.
    SpecimenRecord r = record("S1-" + std::to_string(k % 3) + static_cast<char>('a' + k));
    for (double& v : r.s) {
      v += scatter * standardNormal(&random);
    }
    // The scatter changes the trace as well, so all six elements are divided by it to bring the
    // diagonal back to a sum of 1.
    const double trace = r.s[0] + r.s[1] + r.s[2];
    for (double& v : r.s) {
      v /= trace;
    }
    r.sigma = sigma;
    // The two designs alternate, so that a site draws its parametric noise from both.
    r.fit = k % 2 == 0 ? &site->six : &site->three;
    r.nf = r.fit->nf;
    site->specimens.push_back(r);
  }
  // Groups hold indices into the list, so they are made once the list is complete.
  site->grouping = groupByRule(site->specimens, {1, 2});
}

TEST(Bootstrap, SameSeedSameResultsOnAnyThreads) {
  Site site;
  makeSite(&site, 12, 0.004, 0.002);
  ASSERT_EQ(site.grouping.sites.size(), 1u);
  GroupOptions options;
  options.draws = 200;
  options.seed = 5;
  options.threads = 1;
  // Without a samples table there is no orientation, so only the specimen coordinates can be
  // computed; the end of the test checks that the second system is not available.
  const GroupResults one = computeGroupResults(site.specimens, site.grouping, nullptr, options);
  options.threads = 8;
  const GroupResults eight = computeGroupResults(site.specimens, site.grouping, nullptr, options);
  options.seed = 6;
  const GroupResults other = computeGroupResults(site.specimens, site.grouping, nullptr, options);
  // Results are compared as the text of their CSV rows, which covers every value written there.
  // The sites come before the samples in each text.
  std::string a;
  std::string b;
  std::string c;
  for (const GroupResult& r : one.sites) {
    appendGroupCsvRows(r, &a);
  }
  for (const GroupResult& r : one.samples) {
    appendGroupCsvRows(r, &a);
  }
  for (const GroupResult& r : eight.sites) {
    appendGroupCsvRows(r, &b);
  }
  for (const GroupResult& r : eight.samples) {
    appendGroupCsvRows(r, &b);
  }
  for (const GroupResult& r : other.sites) {
    appendGroupCsvRows(r, &c);
  }
  EXPECT_EQ(a, b);
  // For the other seed the first row, that of the site, is enough. Were it the same, the seed
  // would have no effect on the bounds.
  EXPECT_NE(a.substr(0, a.find('\n')), c.substr(0, c.find('\n')));
  const FrameResult& f = one.sites[0].frames[0];
  ASSERT_TRUE(f.simple.valid);
  ASSERT_TRUE(f.parametric.valid);
  EXPECT_EQ(f.simple.draws, 200);
  for (std::size_t i = 0; i < 3; ++i) {
    // The bounds must enclose the value of the mean tensor strictly; equal ones would mean that
    // the draws did not scatter.
    EXPECT_LT(f.simple.tauLow[i], f.hext.axes[i].tau);
    EXPECT_GT(f.simple.tauHigh[i], f.hext.axes[i].tau);
  }
  EXPECT_FALSE(one.sites[0].frames[1].available);
}

TEST(Bootstrap, ParametricDrawsFromEachSpecimensOwnDesign) {
  // The 3-direction design fixes each diagonal element once, the off-diagonal
  // ones twice: (A^T A)^-1 is diag(1, 1, 1, 1/2, 1/2, 1/2).
  Site site;
  makeSite(&site, 1, 0, 0);
  // The factor is a 6 by 6 matrix L stored row by row. Multiplied with independent standard normal
  // values it gives noise with the covariance L L^T, in units of sigma.
  const std::array<double, 36> l = designNoiseFactor(site.three);
  for (std::size_t r = 0; r < 6; ++r) {
    for (std::size_t c = 0; c < 6; ++c) {
      // v is the element (r, c) of L L^T, the sum of the products of two rows of L. Testing the
      // product leaves open which factor is used, as several have the same product.
      double v = 0;
      for (std::size_t k = 0; k < 6; ++k) {
        v += l[r * 6 + k] * l[c * 6 + k];
      }
      EXPECT_NEAR(v, r != c ? 0 : r < 3 ? 1 : 0.5, 1e-12) << r << c;
    }
  }
  // Identical specimens: the simple bootstrap does not scatter, the parametric
  // one scatters t1 (along x, 0.36 of the trace) by sigma sqrt(0.64^2 + 2
  // 0.36^2) / sqrt(n) once renormalized.
  BootstrapInput input;
  const int n = 10;
  const double sigma = 0.003;
  for (int k = 0; k < n; ++k) {
    input.tensors.push_back({0.36, 0.34, 0.30, 0, 0, 0});
    input.sigmas.push_back(sigma);
    // Only the address is kept, so l has to live as long as the input.
    input.noise.push_back(&l);
  }
  input.frames[0] = true;
  // The mean tensor is diagonal with 0.36 > 0.34 > 0.30, so its axes in falling order are x, y and
  // z.
  input.referenceAxes[0] = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  BootstrapRequest request;
  request.draws = 4000;
  request.seed = 3;
  request.keepDraws = true;
  std::array<BootstrapStatistics, frameCount> simple;
  bootstrapGroup(input, request, &simple);
  // However identical tensors are drawn, their mean is the same one again, which leaves nothing
  // but rounding.
  EXPECT_NEAR(simple[0].tauSigma[0], 0, 1e-12);
  request.parametric = true;
  std::array<BootstrapStatistics, frameCount> parametric;
  bootstrapGroup(input, request, &parametric);
  // The value is t1 over the trace. An error in t1 itself counts 1 - 0.36 = 0.64 times, and one in
  // each of the other two diagonal elements 0.36 times. That gives 0.003 * 0.818 / 3.162, or about
  // 0.00078.
  const double expected = sigma * std::sqrt(0.64 * 0.64 + 2 * 0.36 * 0.36) / std::sqrt(n);
  // A standard deviation found from 4000 draws has itself a relative error of about 1 /
  // sqrt(8000), or 1.1 %, so 6 % is wide enough for chance and still notices a wrong factor.
  EXPECT_NEAR(parametric[0].tauSigma[0], expected, 0.06 * expected);
  EXPECT_EQ(parametric[0].sortedTau[0].size(), 4000u);
  EXPECT_TRUE(std::is_sorted(parametric[0].sortedTau[0].begin(), parametric[0].sortedTau[0].end()));
  // The bounds found without sorting are those of the sorted draws.
  request.keepDraws = false;
  std::array<BootstrapStatistics, frameCount> unsorted;
  bootstrapGroup(input, request, &unsorted);
  // With 2.5 % cut off at either end of 4000 draws, the bounds are the sorted values 100 and 3900.
  // The kept draws are floats, so the bounds are converted before they are compared with them.
  for (std::size_t a = 0; a < 3; ++a) {
    EXPECT_EQ(unsorted[0].tauLow[a], parametric[0].tauLow[a]);
    EXPECT_EQ(unsorted[0].tauHigh[a], parametric[0].tauHigh[a]);
    EXPECT_EQ(static_cast<float>(unsorted[0].tauLow[a]), parametric[0].sortedTau[a][100]);
    EXPECT_EQ(static_cast<float>(unsorted[0].tauHigh[a]), parametric[0].sortedTau[a][3900]);
    EXPECT_TRUE(unsorted[0].sortedTau[a].empty());
  }
  EXPECT_NEAR(parametric[0].axes[0].declination, 0, 1);
  EXPECT_LT(parametric[0].ellipses[0].eta, 20);
}

// A site whose samples share one bedding: its tilt-corrected draws are its
// geographic ones turned, so values and bounds are the same and the axes turn
// with the bed.
TEST(Bootstrap, CommonBeddingTurnsTheGeographicDraws) {
  Site site;
  makeSite(&site, 9, 0.004, 0.002);
  SampleTable table;
  for (const Group& g : site.grouping.samples) {
    SampleRow row;
    row.sample = g.name;
    row.site = g.site;
    row.orientation.oriented = true;
    // The table's size before the row is added makes the azimuths 0, 40 and 80. The samples are
    // thus turned differently, and only the bedding is common to them.
    row.orientation.azimuth = 40.0 * static_cast<double>(table.rows.size());
    row.orientation.dip = 10;
    row.orientation.bedding = true;
    row.orientation.bedDipDirection = 120;
    row.orientation.bedDip = 35;
    table.rows.push_back(row);
  }
  // The site is grouped anew by the table. The table itself also goes into the computation below,
  // as the orientations stand there.
  const Grouping grouping = groupByTable(site.specimens, table);
  GroupOptions options;
  options.draws = 300;
  const GroupResults results = computeGroupResults(site.specimens, grouping, &table, options);
  ASSERT_EQ(results.sites.size(), 1u);
  // Index 1 is geographic and index 2 tilt-corrected; index 0 is specimen coordinates.
  const FrameResult& geo = results.sites[0].frames[1];
  const FrameResult& tilt = results.sites[0].frames[2];
  ASSERT_TRUE(geo.available);
  ASSERT_TRUE(tilt.available);
  // The expected turn, from the same dip direction and dip as in the rows above.
  const Mat3 r = tiltRotation(120, 35);
  for (const auto& [g, t] :
       {std::pair{&geo.simple, &tilt.simple}, std::pair{&geo.parametric, &tilt.parametric}}) {
    ASSERT_TRUE(t->valid);
    for (std::size_t a = 0; a < 3; ++a) {
      // Compared exactly and not within a tolerance: a rotation does not change the principal
      // values, and the bounds of both systems have to come from the very same draws.
      EXPECT_EQ(g->tauLow[a], t->tauLow[a]);
      EXPECT_EQ(g->tauHigh[a], t->tauHigh[a]);
      const Vec3& v = g->axes[a].vector;
      const Vec3 turned = {r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2],
                           r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2],
                           r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2]};
      // An axis has no sign, v and -v being the same one, so the absolute value is taken. For two
      // unit vectors it is 1 only if they are parallel.
      const double dot =
          std::fabs(turned[0] * t->axes[a].vector[0] + turned[1] * t->axes[a].vector[1] +
                    turned[2] * t->axes[a].vector[2]);
      EXPECT_NEAR(dot, 1, 1e-12);
      EXPECT_NEAR(g->ellipses[a].eta, t->ellipses[a].eta, 1e-9);
      EXPECT_NEAR(g->ellipses[a].zeta, t->ellipses[a].zeta, 1e-9);
    }
  }
  // The mean tensor itself turns with the bed as well.
  for (std::size_t a = 0; a < 3; ++a) {
    // Unlike the bounds above, these values may differ by rounding in the last digit.
    EXPECT_NEAR(geo.hext.axes[a].tau, tilt.hext.axes[a].tau, 1e-15);
  }
}

TEST(Bootstrap, GeneratorRepeatsAndIsUniform) {
  Random a;
  Random b;
  seedRandom(&a, 42);
  seedRandom(&b, 42);
  // Both generators advance together. Afterwards only the first is used, and as its seed is fixed,
  // the normal values below are the same in each run.
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(nextRandom(&a), nextRandom(&b));
  }
  // The normal values: moments and the tails (the ziggurat's layers, wedges
  // and tail each have their share).
  double sum = 0;
  double squares = 0;
  int beyond1 = 0;
  int beyond2 = 0;
  int beyond3 = 0;
  int beyond35 = 0;
  const int count = 1000000;
  for (int k = 0; k < count; ++k) {
    const double z = standardNormal(&a);
    sum += z;
    squares += z * z;
    beyond1 += std::fabs(z) > 1 ? 1 : 0;
    beyond2 += std::fabs(z) > 2 ? 1 : 0;
    beyond3 += std::fabs(z) > 3 ? 1 : 0;
    beyond35 += std::fabs(z) > 3.5 ? 1 : 0;
  }
  // The tolerances are about three to five standard errors for a million values: for the mean one
  // is 0.001, against 0.005 allowed. For the share beyond 3 it is about 0.00005, against 0.00017.
  EXPECT_NEAR(sum / count, 0, 0.005);
  EXPECT_NEAR(squares / count, 1, 0.005);
  // The wanted shares are the two-sided tail probabilities of the normal distribution, since the
  // absolute value is counted.
  EXPECT_NEAR(beyond1 / double(count), 0.317311, 0.002);
  EXPECT_NEAR(beyond2 / double(count), 0.0455003, 0.0006);
  EXPECT_NEAR(beyond3 / double(count), 0.0026998, 0.00017);
  EXPECT_NEAR(beyond35 / double(count), 0.00046525, 0.00007);
  // Level, type and the user's seed each change the seed of a group. Otherwise a site and a sample
  // of the same name, or the AARM and AIRM groups of one site, would draw the same random numbers.
  EXPECT_NE(groupSeed(1, Level::Site, "A", true), groupSeed(1, Level::Sample, "A", true));
  EXPECT_NE(groupSeed(1, Level::Site, "A", true), groupSeed(1, Level::Site, "A", false));
  EXPECT_NE(groupSeed(1, Level::Site, "A", true), groupSeed(2, Level::Site, "A", true));
}

}  // namespace
}  // namespace iarmeval
