// The texts of the results: every number of a table row reads back as the
// value it stands for, across the decades, and a missing figure is an empty
// cell or "-", never "nan".

#include "iarmeval/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace iarmeval {
namespace {

// Checks the result texts by taking them apart again: cellsOf splits a CSV row at separators
// outside quotes, and the header, split the same way, gives the column of a figure by its name, so
// the tests do not depend on the column order. resultWith puts one number into several figures at
// once, which lets a single row test them together. The remaining tests compare rounding, line
// width and counting words directly.
std::vector<std::string> cellsOf(const std::string& row, char separator) {
  // Starts with one cell, as a row has one cell more than separators: "a,,b" gives "a", "" and
  // "b".
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (char c : row) {
    if (c == '"') {
      // The quotes are dropped and only switch the state: "x,y" in quotes followed by ,7 gives the
      // two cells x,y and 7.
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      cells.emplace_back();
    } else if (c != '\n') {
      cells.back() += c;
    }
  }
  return cells;
}

SpecimenResult resultWith(double value) {
  SpecimenResult r;
  r.file = "F.DAT";
  r.line = 7;
  r.data.name = "S";
  r.data.directField = value;
  r.data.alternatingField = value;
  r.data.directions = 6;
  r.figures.meanRemanence = value;
  r.figures.sigma = value;
  r.figures.p = value;
  return r;
}

TEST(CsvCells, ReadBackAcrossTheDecades) {
  const std::vector<std::string> header = cellsOf(csvHeader(), ',');
  // A name missing from the header would give header.size(), one past the last cell, so the names
  // have to match the header exactly.
  const auto column = [&](const char* name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  for (int exponent = -12; exponent <= 12; ++exponent) {
    // 9.99999999 carries into the next decade when rounded to fewer digits, so mantissa and
    // exponent have to change together; -3.75 covers the sign.
    for (double mantissa : {1.0, 2.5, 9.99999999, -3.75}) {
      const double value = mantissa * std::pow(10.0, exponent);
      std::string row;
      appendCsvRow(resultWith(value), &row);
      const std::vector<std::string> cells = cellsOf(row, ',');
      ASSERT_EQ(cells.size(), header.size()) << row;
      for (const char* name : {"direct_field_T", "mean_remanence_Am", "sigma", "P"}) {
        const std::string& text = cells[column(name)];
        ASSERT_FALSE(text.empty()) << name << " of " << value;
        // The tolerance is relative: for 1e-12 it is 1e-19, which a fixed number of decimals would
        // miss.
        EXPECT_NEAR(std::stod(text), value, std::fabs(value) * 1e-7) << name << ": " << text;
      }
    }
  }
}

TEST(CsvCells, MissingFiguresAreEmpty) {
  SpecimenResult r = resultWith(1.0);
  r.figures.shape = std::numeric_limits<double>::quiet_NaN();
  r.figures.fTest = std::numeric_limits<double>::infinity();
  std::string row;
  appendCsvRow(r, &row);
  const std::vector<std::string> header = cellsOf(csvHeader(), ',');
  const std::vector<std::string> cells = cellsOf(row, ',');
  for (const char* name : {"T", "F_test"}) {
    const auto at =
        static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    EXPECT_EQ(cells[at], "") << name;
  }
  std::string block;
  appendSpecimenBlock(r, &block);
  std::string magic;
  appendMagicRow(r, &magic);
  for (const std::string& text : {row, block, magic}) {
    // The search covers the whole text, so it relies on the file name and specimen name from
    // resultWith holding neither word.
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
  }
  EXPECT_NE(block.find("   T -   "), std::string::npos) << block;
}

TEST(FixedText, RoundsAndMarksMissingValues) {
  EXPECT_EQ(fixedText(0.3333333, 4), "0.3333");
  // Rounds to zero and has to lose its minus sign, which printf would keep as "-0.0000".
  EXPECT_EQ(fixedText(-0.00004, 4), "0.0000");
  EXPECT_EQ(fixedText(-1.23456, 2), "-1.23");
  EXPECT_EQ(fixedText(9.9996, 3), "10.000");
  EXPECT_EQ(fixedText(7, 0), "7");
  EXPECT_EQ(fixedText(std::numeric_limits<double>::quiet_NaN(), 2), "-");
  // A large value switches to exponent form, with three decimals although two were asked for.
  EXPECT_EQ(fixedText(3e12, 2), "3.000E+12");
}

TEST(SpecimenBlock, FitsEightyColumnsWithLongNames) {
  SpecimenResult r = resultWith(1.0);
  r.data.name = std::string(60, 'N');
  r.file = std::string(100, 'd') + "/ROCK.DAT";
  Design design = builtInDesign(6);
  design.label = std::string(120, 'L');
  r.design = &design;
  std::string block;
  appendSpecimenBlock(r, &block);
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_NE(block.find("AARM"), std::string::npos);
}

TEST(Summary, CountsInWords) {
  FileCounts c;
  c.lines = 1;
  c.evaluated = 1;
  c.aarm = 1;
  EXPECT_EQ(fileSummary("A.DAT", c),
            "A.DAT: 1 line, 1 specimen evaluated (1 AARM, 0 AIRM, 0 anisotropic at 95 %), "
            "0 not evaluated");
  // The counts from above stay: 1 evaluated, 1 failed and 1 blank make the 3 lines. lfOnly counts
  // line ends and overlaps the others, so it is no part of that sum. Blank and LF counts of zero
  // were left out of the first text.
  c.lines = 3;
  c.failed = 1;
  c.blank = 1;
  c.lfOnly = 2;
  EXPECT_EQ(fileSummary("A.DAT", c),
            "A.DAT: 3 lines, 1 specimen evaluated (1 AARM, 0 AIRM, 0 anisotropic at 95 %), "
            "1 not evaluated, 1 blank skipped, 2 ended by LF alone");
}

}  // namespace
}  // namespace iarmeval
