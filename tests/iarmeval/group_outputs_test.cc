// The outputs of samples and sites: a MagIC contribution whose three tables
// are valid against the data model 3.0 and hold together (every specimen's
// sample in samples.txt, every sample's site in sites.txt), a row per
// coordinate system, the method code of the confidence region chosen; the
// pictures of each site; and the tables in the HTML page.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "iarmeval/design.h"
#include "tests/iarmeval/iarmeval_fixture.h"
#include "tests/iarmeval/magic_check.h"
#include "tests/iarmeval/run_fixture.h"
#include "tests/iarmeval/xml_check.h"

namespace iarmeval {
namespace {

namespace fs = std::filesystem;
using iarmeval_testing::crlf;
using iarmeval_testing::IarmevalRun;
using iarmeval_testing::Mat3;
using iarmeval_testing::specimenLine;

// Three symmetric tensors that differ a little, so that specimens of one sample or site scatter.
const Mat3 k0 = {{{2.75, 0.125, 0.05}, {0.125, 2.5, -0.1}, {0.05, -0.1, 2.25}}};
const Mat3 k1 = {{{2.7, 0.13, 0.06}, {0.13, 2.52, -0.09}, {0.06, -0.09, 2.27}}};
const Mat3 k2 = {{{2.78, 0.11, 0.04}, {0.11, 2.49, -0.12}, {0.04, -0.12, 2.23}}};

// The data model is loaded at the first call and then kept for the whole test program, so the
// reference stays valid and the repeated table checks do not load it again.
const magic_check::Model& model() {
  static const magic_check::Model loaded = magic_check::loadModel();
  return loaded;
}

// The rows of a MagIC table as maps from column to cell.
std::vector<std::map<std::string, std::string>> rowsOf(const std::string& table) {
  std::vector<std::string> lines = magic_check::split(table, '\n');
  std::vector<std::map<std::string, std::string>> rows;
  // The first line names the table and the second the columns. Without both there are no rows to
  // give back.
  if (lines.size() < 2) {
    return rows;
  }
  const std::vector<std::string> header = magic_check::split(lines[1], '\t');
  for (std::size_t r = 2; r < lines.size(); ++r) {
    // An empty line, such as splitting may leave after the last line end, is not a row.
    if (lines[r].empty()) {
      continue;
    }
    const std::vector<std::string> cells = magic_check::split(lines[r], '\t');
    std::map<std::string, std::string> row;
    // A row with too few cells lacks its last columns in the map. The tests read cells with at(),
    // which then throws, so a short row fails instead of passing for one with empty cells.
    for (std::size_t k = 0; k < header.size() && k < cells.size(); ++k) {
      row[header[k]] = cells[k];
    }
    rows.push_back(row);
  }
  return rows;
}

class GroupOutputs : public IarmevalRun {
 protected:
  // Writes the two input files and returns the arguments that the tests share; each test appends
  // its own outputs.
  std::vector<std::string> prepare() {
    const Design six = builtInDesign(6);
    // S1 gets four specimens in the samples S1A and S1B, S2 gets two in S2A, and LOST1 begins with
    // no sample name of the table below.
    const std::string dat = write(
        "G.DAT",
        crlf(specimenLine("S1A1", k0, six, true)) + crlf(specimenLine("S1A2", k1, six, true)) +
            crlf(specimenLine("S1B1", k2, six, true)) + crlf(specimenLine("S1B2", k0, six, true)) +
            crlf(specimenLine("S2A1", k1, six, true)) + crlf(specimenLine("S2A2", k2, six, true)) +
            crlf(specimenLine("LOST1", k0, six, true)));
    // S1A and S1B have different orientations and the same bedding. The cells of S2A are empty, so
    // S2 can be given in specimen coordinates only.
    const std::string samples =
        write("samples.txt",
              "tab\tsamples\nsample\tsite\tazimuth\tdip\tbed_dip_direction\tbed_dip\n"
              "S1A\tS1\t12\t33\t20\t38\nS1B\tS1\t40\t10\t20\t38\nS2A\tS2\t\t\t\t\n");
    return {dat, "--samples", samples, "--boot", "100", "-q"};
  }
};

TEST_F(GroupOutputs, MagicContributionIsValidAndHoldsTogether) {
  // All four turns write to the same directory, so from the second one on the program has to
  // replace an existing contribution.
  for (const char* confidence : {"hext", "jelinek", "bootstrap", "parametric"}) {
    std::vector<std::string> args = prepare();
    args.insert(args.end(), {"--magic", path("magic"), "--confidence", confidence});
    // Going on after a failed run would check the tables left by the previous kind of confidence
    // region.
    ASSERT_EQ(run(args), exitOk) << err_;
    const std::string specimens = read(path("magic/specimens.txt"));
    const std::string samples = read(path("magic/samples.txt"));
    const std::string sites = read(path("magic/sites.txt"));
    // The check returns its complaints as a list. Comparing it with an empty list prints them when
    // the test fails.
    EXPECT_EQ(magic_check::checkTable(model(), specimens), std::vector<std::string>{});
    EXPECT_EQ(magic_check::checkTable(model(), samples), std::vector<std::string>{}) << samples;
    // What the program cannot know of a site is left for the laboratory.
    EXPECT_EQ(
        magic_check::checkTable(
            model(), sites, {"location", "lat", "lon", "age", "age_low", "age_high", "age_unit"}),
        std::vector<std::string>{})
        << sites;

    // The names of samples and sites are collected first, because the references from specimen to
    // sample and from sample to site can be checked only against complete sets.
    std::map<std::string, std::set<std::string>> framesOf;
    std::set<std::string> sampleNames;
    std::set<std::string> siteNames;
    for (const auto& row : rowsOf(samples)) {
      sampleNames.insert(row.at("sample"));
    }
    for (const auto& row : rowsOf(sites)) {
      siteNames.insert(row.at("site"));
      EXPECT_EQ(row.at("geologic_classes"), "Not Specified");
    }
    for (const auto& row : rowsOf(specimens)) {
      // A specimen has a row for each coordinate system: -1 stands for specimen, 0 for geographic
      // and 100 for tilt-corrected coordinates.
      framesOf[row.at("specimen")].insert(row.at("aniso_tilt_correction"));
      // This holds for LOST1 too: although the input table does not place it, its row has to name
      // a sample that samples.txt contains.
      EXPECT_EQ(sampleNames.count(row.at("sample")), 1u) << row.at("sample");
    }
    // Oriented samples give all three systems, the unoriented only specimen coordinates.
    EXPECT_EQ(framesOf["S1A1"], (std::set<std::string>{"-1", "0", "100"}));
    EXPECT_EQ(framesOf["S2A1"], (std::set<std::string>{"-1"}));
    EXPECT_EQ(framesOf["LOST1"], (std::set<std::string>{"-1"}));
    for (const auto& row : rowsOf(samples)) {
      // A sample without a site has an empty cell here, which refers to nothing; a name, if given,
      // must be found in sites.txt.
      if (!row.at("site").empty()) {
        EXPECT_EQ(siteNames.count(row.at("site")), 1u) << row.at("site");
      }
    }
    // S1 has several rows, one for each coordinate system. As a set of codes, a single element at
    // the end means that all these rows agree.
    std::set<std::string> codes;
    std::set<std::string> siteFrames;
    for (const auto& row : rowsOf(sites)) {
      if (row.at("site") == "S1") {
        codes.insert(row.at("method_codes"));
        siteFrames.insert(row.at("aniso_tilt_correction"));
        // Lists within a cell are joined with colons, here in the order of the input.
        EXPECT_EQ(row.at("samples"), "S1A:S1B");
        EXPECT_EQ(row.at("specimens"), "S1A1:S1A2:S1B1:S1B2");
      }
    }
    EXPECT_EQ(siteFrames, (std::set<std::string>{"-1", "0", "100"}));
    // Jelinek is the case left over at the end: its rows have the code of the measurement alone,
    // without one for the confidence region.
    const std::string wanted = std::string(confidence) == "hext"         ? "LP-AN-ARM:AE-H"
                               : std::string(confidence) == "bootstrap"  ? "LP-AN-ARM:AE-BS"
                               : std::string(confidence) == "parametric" ? "LP-AN-ARM:AE-BS-P"
                                                                         : "LP-AN-ARM";
    EXPECT_EQ(codes, std::set<std::string>{wanted}) << confidence;
  }
}

TEST_F(GroupOutputs, SitePicturesAndPageTables) {
  std::vector<std::string> args = prepare();
  args.insert(args.end(),
              {"--svg", path("svg"), "--html", path("report.html"), "--confidence", "bootstrap"});
  ASSERT_EQ(run(args), exitOk) << err_;
  // A site's pictures are named by site, type of remanence, coordinate system where one applies,
  // and kind of picture. The oriented S1 has a net in each of three systems, S2 only the one in
  // specimen coordinates, and sites-pt.svg shows the sites together.
  for (const char* name :
       {"site-S1-AARM-specimen-net.svg", "site-S1-AARM-geographic-net.svg",
        "site-S1-AARM-tilt-corrected-net.svg", "site-S1-AARM-specimen-boot.svg",
        "site-S1-AARM-pt.svg", "site-S2-AARM-specimen-net.svg", "sites-pt.svg"}) {
    const std::string svg = read(path(std::string("svg/") + name));
    ASSERT_FALSE(svg.empty()) << name;
    EXPECT_EQ(xml_check::wellFormed(svg), "") << name;
  }
  EXPECT_FALSE(fs::exists(path("svg/site-S2-AARM-geographic-net.svg"))) << "S2 is not oriented";
  const std::string geographic = read(path("svg/site-S1-AARM-geographic-net.svg"));
  EXPECT_NE(geographic.find("equal area, lower hemisphere, geographic coordinates"),
            std::string::npos);
  EXPECT_NE(geographic.find(">N</text>"), std::string::npos);
  EXPECT_NE(geographic.find("4 specimens"), std::string::npos);
  // The legend names the region chosen by --confidence, so a picture drawn with the default region
  // would fail here.
  EXPECT_NE(geographic.find("filled: mean, 95 % bootstrap"), std::string::npos) << geographic;
  const std::string pt = read(path("svg/sites-pt.svg"));
  EXPECT_NE(pt.find("bars: P', T over the 95 % bootstrap bounds of t1, t2, t3"), std::string::npos)
      << pt;
  // One mean for each of S1 and S2: a site without orientation still has its place in this
  // diagram, as its values do not depend on the coordinate system.
  EXPECT_NE(pt.find("2 site means"), std::string::npos) << pt;
  const std::string page = read(path("report.html"));
  EXPECT_NE(page.find("<h2>Sites</h2>"), std::string::npos);
  EXPECT_NE(page.find("<h2>Samples</h2>"), std::string::npos);
  EXPECT_NE(page.find("tilt-corrected"), std::string::npos);
  EXPECT_NE(page.find("95 % bootstrap"), std::string::npos);
  // The check begins at the html element, since what stands before it in the page is not part of
  // that element.
  EXPECT_EQ(xml_check::wellFormed(page.substr(page.find("<html"))), "");

  // Sites beyond --site-plots get none of their own, with one warning.
  fs::remove_all(path("svg"));
  // The arguments are those of the first run plus a limit. The directory had to be removed first,
  // or the pictures of S2 from that run would still be found below.
  args.insert(args.end(), {"--site-plots", "1"});
  ASSERT_EQ(run(args), exitOk) << err_;
  EXPECT_TRUE(fs::exists(path("svg/site-S1-AARM-pt.svg")));
  EXPECT_FALSE(fs::exists(path("svg/site-S2-AARM-pt.svg")));
  EXPECT_NE(err_.find("1 site has no pictures of its own: the first 1 have them"),
            std::string::npos)
      << err_;
}

}  // namespace
}  // namespace iarmeval
