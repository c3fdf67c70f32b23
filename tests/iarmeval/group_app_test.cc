// The whole program with samples and sites: a samples table that orients the
// samples, the naming rule, the group table, and the options refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "iarmeval/app.h"
#include "iarmeval/design.h"
#include "tests/iarmeval/iarmeval_fixture.h"

namespace iarmeval {
namespace {

namespace fs = std::filesystem;
using iarmeval_testing::Mat3;
using iarmeval_testing::specimenLine;

// Each test gets a directory of its own with a measurement file and a samples table. The program
// is called in this process, and run() leaves its two output texts in out_ and err_, where the
// next run replaces them.
class GroupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the directory name keeps tests apart that run at the same time in
    // separate processes.
    dir_ = fs::temp_directory_path() /
           ("iarmeval_group_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was broken off never reached TearDown, so its files may still be here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Two sites of three samples of two specimens each; the tensors differ a
    // little so that the scatter is not zero.
    std::string dat;
    for (int site = 1; site <= 2; ++site) {
      for (int sample = 1; sample <= 3; ++sample) {
        for (int specimen = 0; specimen < 2; ++specimen) {
          // d runs from 0.02 (site 1, sample 1, specimen a) to 0.08 (site 2, sample 3, specimen
          // b). It is added to one diagonal element and taken from another, so the trace stays 7.5
          // and only the shape and the directions scatter.
          const double d = 0.01 * (sample + specimen * 3 + site);
          const Mat3 k = {
              {{2.75 + d, 0.125, 0.05 - d}, {0.125, 2.5 - d, -0.1}, {0.05 - d, -0.1, 2.25}}};
          // The names run from "P1-1a" to "P2-3b". Without the last letter they are the sample
          // names of the table below, and the naming rule 1,2 reaches the same samples and sites.
          const std::string name =
              "P" + std::to_string(site) + "-" + std::to_string(sample) + (specimen ? "b" : "a");
          // Specimens a are measured in six directions and specimens b in three, so each sample
          // mixes both designs.
          dat += specimenLine(name, k, builtInDesign(specimen ? 3 : 6), true) + "\r\n";
        }
      }
    }
    // This specimen has no row in the samples table and so belongs to no sample there, while the
    // naming rule gives it a sample Q9-1 and a site Q9.
    dat += specimenLine("Q9-1a", k0, builtInDesign(6), true) + "\r\n";
    write("rock.dat", dat);
    // The samples of P1 have an orientation and a bedding, those of P2 empty cells. One run
    // therefore shows both a site in all coordinate systems and one in specimen coordinates only.
    write("samples.txt",
          "tab\tsamples\n"
          "sample\tsite\tazimuth\tdip\tbed_dip_direction\tbed_dip\n"
          "P1-1\tP1\t12\t33\t20\t38\n"
          "P1-2\tP1\t100\t-5\t20\t38\n"
          "P1-3\tP1\t220\t10\t20\t38\n"
          "P2-1\tP2\t\t\t\t\n"
          "P2-2\tP2\t\t\t\t\n"
          "P2-3\tP2\t\t\t\t\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& data) const {
    std::ofstream(path(name), std::ios::binary) << data;
  }
  // A file that cannot be opened reads as an empty string, so a missing output shows up in the
  // checks on its content. Binary mode leaves the line endings as the program wrote them.
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The arguments go without a program name, and standard input is empty.
  int run(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int status = runIarmeval(args, in, out, err);
    out_ = out.str();
    err_ = err.str();
    return status;
  }

  const Mat3 k0 = {{{2.75, 0.125, 0.05}, {0.125, 2.5, -0.1}, {0.05, -0.1, 2.25}}};
  fs::path dir_;
  std::string out_;
  std::string err_;
};

TEST_F(GroupRunTest, SamplesTableGivesEveryFrameItAllows) {
  ASSERT_EQ(run({"--samples", path("samples.txt"), "--group-csv", path("groups.csv"), "--boot",
                 "100", path("rock.dat")}),
            0)
      << err_;
  // The whole error text is compared, so an additional warning fails the test too.
  EXPECT_EQ(err_,
            "iarmeval: warning: 1 specimen belongs to no sample (kept with their own results): "
            "Q9-1a\n");
  EXPECT_NE(out_.find("Specimen Q9-1a"), std::string::npos);
  const std::size_t site = out_.find("Site P1  (6 specimens, 3 samples)");
  ASSERT_NE(site, std::string::npos) << out_;
  // A block ends at the first empty line. Cutting it out matters for the checks that follow:
  // searched in the whole output, "geographic" would be found in P1 even when looking at P2.
  const std::string block = out_.substr(site, out_.find("\n\n", site) - site);
  EXPECT_NE(block.find("  specimen coordinates"), std::string::npos);
  EXPECT_NE(block.find("  geographic coordinates"), std::string::npos);
  EXPECT_NE(block.find("  tilt-corrected coordinates"), std::string::npos);
  EXPECT_NE(block.find("  bootstrap, 100 draws"), std::string::npos);
  EXPECT_NE(block.find("    parametric"), std::string::npos);
  const std::size_t other = out_.find("Site P2  (6 specimens, 3 samples)");
  ASSERT_NE(other, std::string::npos);
  const std::string unoriented = out_.substr(other, out_.find("\n\n", other) - other);
  EXPECT_EQ(unoriented.find("geographic"), std::string::npos);
  // The group blocks fit an 80-column terminal, as the specimen blocks do.
  std::istringstream blocks(out_.substr(out_.find("Sample P1-1")));
  // The loop stops at the summary line, which is not held to the width: the one expected below has
  // 91 characters.
  for (std::string line; std::getline(blocks, line) && line.rfind("samples and sites", 0) != 0;) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  // No seed was given, so the 1 printed here is the default.
  EXPECT_NE(out_.find("samples and sites: 6 samples, 2 sites, 1 specimen of no sample; "
                      "bootstrap 100 draws, seed 1\n"),
            std::string::npos);
  const std::string csv = read(path("groups.csv"));
  // With start position 0, rfind can match only at the beginning, which makes it a test for a
  // prefix.
  EXPECT_EQ(csv.rfind("level,name,site,type,specimens,samples,coordinates,tilt_correction,", 0),
            0u);
  // The column tilt_correction is 100 for tilt-corrected and -1 for specimen coordinates. The
  // numbers before the coordinate system are the specimens and samples, 6 and 3 for a site and 2
  // and 1 for a sample.
  EXPECT_NE(csv.find("\nsite,P1,P1,AARM,6,3,tilt-corrected,100,"), std::string::npos);
  EXPECT_NE(csv.find("\nsample,P2-1,P2,AARM,2,1,specimen,-1,"), std::string::npos);
  EXPECT_EQ(csv.find("\nsite,P2,P2,AARM,6,3,geographic"), std::string::npos);
  // Every row has the header's columns.
  std::istringstream rows(csv);
  std::string header;
  std::getline(rows, header);
  const auto columns = std::count(header.begin(), header.end(), ',');
  for (std::string row; std::getline(rows, row);) {
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), columns) << row;
  }
  // The same seed repeats the run; threads do not change it.
  ASSERT_EQ(run({"--samples", path("samples.txt"), "--boot", "100", "--threads", "1", "--group-csv",
                 path("again.csv"), path("rock.dat")}),
            0);
  EXPECT_EQ(read(path("again.csv")), csv);
}

TEST_F(GroupRunTest, NamingRuleWithoutTable) {
  // The rule cuts one character for the sample and two more for the site: "P1-1a" gives "P1-1" and
  // then "P1". Q9-1a now has a place as well, which makes 7 samples and 3 sites and leaves no
  // specimen over.
  ASSERT_EQ(run({"-q", "--naming", "1,2", "--boot", "0", path("rock.dat")}), 0) << err_;
  EXPECT_NE(out_.find("samples and sites: 7 samples, 3 sites; no bootstrap\n"), std::string::npos)
      << out_;
  EXPECT_EQ(out_.find("Site "), std::string::npos);
}

TEST_F(GroupRunTest, RefusedOptions) {
  // Each list has one thing wrong: a malformed value, a value out of range, two ways of grouping
  // at once, or a group output without any grouping. The fixture creates none of the files named,
  // as the options alone have to decide.
  const std::vector<std::vector<std::string>> refused = {
      {"--naming", "x", "a.dat"},
      {"--naming", "1,2", "--samples", "s.txt", "a.dat"},
      {"--naming", "1,1", "--boot", "1", "a.dat"},
      {"--naming", "1,1", "--boot", "-3", "a.dat"},
      {"--naming", "1,1", "--seed", "12x", "a.dat"},
      {"--naming", "1,1", "--confidence", "fisher", "a.dat"},
      {"--naming", "1,1", "--threads", "0", "a.dat"},
      {"--group-csv", "g.csv", "a.dat"},
  };
  for (const auto& args : refused) {
    EXPECT_EQ(run(args), exitUsage) << args[1];
    EXPECT_EQ(err_.rfind("iarmeval: --", 0), 0u) << err_;
  }
  // Here the options are in order and a file is missing, which gives a different exit status from
  // wrong usage.
  EXPECT_EQ(run({"--samples", path("missing.txt"), path("rock.dat")}), exitNotEvaluated);
  EXPECT_NE(err_.find("missing.txt: no such file"), std::string::npos) << err_;
}

}  // namespace
}  // namespace iarmeval
