// The MagIC tables that iarmeval writes, held against the data model 3.0 (its
// columns, types, ranges, vocabularies and method codes in
// tests/iarmeval/magic/model.tsv), and the checker itself against tables that
// break those rules.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iarmeval/design.h"
#include "tests/iarmeval/iarmeval_fixture.h"
#include "tests/iarmeval/magic_check.h"
#include "tests/iarmeval/run_fixture.h"

namespace iarmeval {
namespace {

using iarmeval_testing::crlf;
using iarmeval_testing::IarmevalRun;
using iarmeval_testing::Mat3;
using iarmeval_testing::specimenLine;

// Symmetric, with three unequal diagonal elements and small off-diagonal ones: a clearly
// anisotropic specimen.
const Mat3 simulated = {{{2.75, 0.125, 0.05}, {0.125, 2.5, -0.1}, {0.05, -0.1, 2.25}}};
// The identity, so the magnetization equals the field in each direction and no axis is preferred.
const Mat3 isotropic = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
// Differs from the identity by 0.0004 at most. Four-digit rounding is of that size: datValue
// writes 1.0004 as 10.00E-01, losing the 0.0004, but 0.9998 as 99.98E-02.
const Mat3 weak = {{{1.0004, 0, 0}, {0, 1, 0.0002}, {0, 0.0002, 0.9998}}};

// Loaded at the first call and then shared, unchanged, by the tests of this program, so the model
// file is read once.
const magic_check::Model& model() {
  static const magic_check::Model loaded = magic_check::loadModel();
  return loaded;
}

// Ends each problem with a newline, so one search covers the whole list and a failure prints it
// readably. No problems give an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// Guards the other tests: a model file that was not found or lost a table fails here with a clear
// cause.
TEST(MagicModel, FixtureHoldsTheTablesOfTheDataModel) {
  ASSERT_EQ(model().sources.size(), 3u);
  for (const char* table : {"specimens", "samples", "sites"}) {
    // Asserted, not expected, because at() below throws when the table is missing.
    ASSERT_EQ(model().tables.count(table), 1u) << table;
  }
  const auto& specimens = model().tables.at("specimens");
  EXPECT_EQ(specimens.at("aniso_s_unit").validations,
            std::vector<std::string>{"cv(\"anisotropy_tensor_unit\")"});
  EXPECT_EQ(specimens.at("aniso_tilt_correction").type, "Number");
  // Looked up in lower case because loadModel folds the vocabulary words. The method codes below
  // keep their capitals.
  EXPECT_EQ(model().vocabularies.at("anisotropy_tensor_unit").count("normalized by trace"), 1u);
  for (const char* code : {"LP-AN-ARM", "LP-AN-IRM", "AE-H", "AE-BS", "AE-BS-P"}) {
    EXPECT_EQ(model().methods.count(code), 1u) << code;
  }
}

// Each rule the checker holds a table to, broken once.
TEST(MagicModel, CheckerFindsWhatBreaksTheModel) {
  const std::string head = "tab\tspecimens\n";
  const std::string columns =
      "specimen\tsample\taniso_type\taniso_tilt_correction\taniso_s_unit\taniso_v1\t"
      "aniso_s\taniso_s_n_measurements\tmethod_codes\tcitations\n";
  // Ten cells for the ten column names above. The aniso_v1 cell has the long form of ten parts, so
  // the ellipse rules are exercised as well.
  const std::string good =
      "S1\tS1\tAARM\t-1\tNormalized by trace\t0.4:203.2:5.1:eta/zeta:109.3:37.4:0.86:299.8:52.1:"
      "0.4\t0.39:0.32:0.28:0.04:0.03:-0.02\t6\tLP-AN-ARM:AE-H\tThis study\n";
  // The unbroken row must give no problem at all. Only then does a problem found below come from
  // the one replacement made.
  EXPECT_EQ(magic_check::checkTable(model(), head + columns + good), std::vector<std::string>{});
  // One replacement in the good row and a part of the message it must cause.
  struct Broken {
    std::string from;
    std::string to;
    std::string problem;
  };
  // The tabs around "-1" and "6" tie the replacement to a whole cell, since "6" alone would first
  // match inside another number. Shortening "203.2:5.1" leaves nine parts, and dropping ":-0.02"
  // leaves five numbers.
  const Broken broken[] = {
      {"Normalized by trace", "A/m", "\"A/m\" is not in the vocabulary anisotropy_tensor_unit"},
      {"\t-1\t", "\t-4\t", "below min(-3)"},
      {"\t-1\t", "\tx\t", "not a number"},
      {"AE-H", "AE-HX", "unknown method code \"AE-HX\""},
      {"AARM", "ARM", "not in the vocabulary anisotropy_type"},
      {"\t6\t", "\t6.5\t", "not a whole number"},
      {"203.2:5.1", "203.2", "wants 3 or 10"},
      {"0.86:", "95:", "a semi-angle out of 0..90"},
      {":-0.02", "", "wants six numbers"},
      {"S1\tS1", "\tS1", "specimen: required, but empty"},
      {"\tThis study", "\tThis study\textra", "cells for"},
      {"S1\tS1", "S\x81\tS1", "not UTF-8"},
  };
  for (const Broken& b : broken) {
    std::string row = good;
    // Replaces the first occurrence only. The text must be in the row, because replace throws when
    // find returns npos.
    row.replace(row.find(b.from), b.from.size(), b.to);
    const std::vector<std::string> problems =
        magic_check::checkTable(model(), head + columns + row);
    // Asks only that the expected problem is among those found. Others may come with it: the stray
    // byte \x81 is reported for the table as well as for the cell.
    EXPECT_NE(joined(problems).find(b.problem), std::string::npos) << b.problem << " in:\n"
                                                                   << joined(problems);
  }
  std::string noCitations = columns;
  // The 10 is the length of "\tcitations", tab included. One name is exchanged for another, so the
  // row still has a cell for each column and both problems come from the header.
  noCitations.replace(noCitations.find("\tcitations"), 10, "\tbogus_column");
  const std::string problems = joined(magic_check::checkTable(model(), head + noCitations + good));
  EXPECT_NE(problems.find("required column citations is missing"), std::string::npos) << problems;
  EXPECT_NE(problems.find("column bogus_column is not in the specimens table"), std::string::npos);
  // Heading and column names are enough here: two lines pass the length test, and the unknown
  // table ends the check before any row is needed.
  EXPECT_NE(joined(magic_check::checkTable(model(), "tab\tnothing\n" + columns)).find("names no"),
            std::string::npos);
}

// Specimens of both designs, an exact fit, a specimen that fails the anisotropy
// test, a DOS name and a design file's label: every row valid.
TEST_F(IarmevalRun, SpecimensTableIsValidMagic) {
  // Three directions, and a label with a tab in it. Copied as it stands into a table cell, that
  // tab would split the cell and give the row one cell too many.
  const std::string design =
      write("lab.design", "# turned, with a tab\t in its name\n90 0\n180 0\n0 90\n");
  // The same design file is read here and given to the program below, so the V-2 line is built
  // from the very directions the program will use.
  DesignSet set;
  std::string err;
  ASSERT_TRUE(readDesignFile(design, &set, &err)) << err;
  // ISO is written with 17 significant digits, which restore the same double, while the others are
  // rounded to four. The byte \x81 alone is not valid UTF-8, so that name passes the checker only
  // if the program converts it.
  const std::string dat =
      write("V.DAT", crlf(specimenLine("V-1", simulated, builtInDesign(6), true)) +
                         crlf(specimenLine("V-2", simulated, set.three, true, " 000E+00")) +
                         crlf(specimenLine("ISO", isotropic, builtInDesign(6), false)) +
                         crlf(specimenLine("WEAK", weak, builtInDesign(6), true)) +
                         crlf(specimenLine("M\x81LLER", simulated, builtInDesign(6), true)));
  ASSERT_EQ(run({dat, "--design", design, "--magic", path("magic")}), exitOk) << err_;
  const std::string table = read(path("magic/specimens.txt"));
  // No column is named in mayBeEmpty, so each required column must hold a value in each of the
  // rows.
  EXPECT_EQ(magic_check::checkTable(model(), table), std::vector<std::string>{}) << table;
  // The checker would also accept a table without this verdict, so the cell "b" is looked for
  // separately, with tabs to match it whole.
  EXPECT_NE(table.find("\tb\t"), std::string::npos) << "WEAK fails the anisotropy test";
}

}  // namespace
}  // namespace iarmeval
