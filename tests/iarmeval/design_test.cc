// The design file: directions read, and every kind of bad file refused with
// its name and line.

#include "iarmeval/design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>

#include "sim/physics.h"

namespace iarmeval {
namespace {

// The tolerance is absolute and leaves room for rounding only: in doubles the cosine of 90 degrees
// is about 6e-17, not 0. The index in the message tells which component is off.
void expectVector(const Vec3& found, const Vec3& wanted) {
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(found[i], wanted[i], 1e-12) << i;
  }
}

TEST(Design, BuiltInDirections) {
  // Two components of h give a vector of length 1, as 0.5 + 0.5 = 1; h is about 0.7071.
  const double h = std::sqrt(0.5);
  const Design six = builtInDesign(6);
  EXPECT_EQ(six.directions, 6);
  // Fields are counted from 0, so 3 to 5 are the last three of six: the directions halfway between
  // x and y, y and z, and x and z.
  expectVector(six.field[3], {h, h, 0});
  expectVector(six.field[4], {0, h, h});
  expectVector(six.field[5], {h, 0, h});
  const Design three = builtInDesign(3);
  EXPECT_EQ(three.directions, 3);
  expectVector(three.field[2], {0, 0, 1});
}

// The built-in designs are the directions the simulated magnetizer uses, in
// the order of the magnetizing steps.
TEST(Design, BuiltInDirectionsAreTheSimulatorsOnes) {
  for (int directions : {3, 6}) {
    const Design design = builtInDesign(directions);
    // The simulator counts its steps from 1 and the design its fields from 0, hence the k - 1
    // below.
    for (int k = 1; k <= directions; ++k) {
      const sim::Vec3 field = sim::fieldDirection(k, false);
      expectVector(design.field[static_cast<std::size_t>(k - 1)], {field[0], field[1], field[2]});
    }
  }
}

// The sample design file that is installed with the suite reads and holds the
// built-in directions, so that a laboratory edits it from a working start.
TEST(Design, SampleFileHoldsTheBuiltInDirections) {
  // The path starts from this source file, so the test needs the source tree where it was
  // compiled. It is not normalized: the label checked below has to contain the same "../.." as the
  // path passed in.
  const std::string path =
      (std::filesystem::path(__FILE__).parent_path() / "../../samples/magnetizer.design").string();
  DesignSet set;
  std::string err;
  ASSERT_TRUE(readDesignFile(path, &set, &err)) << err;
  for (const Design* design : {&set.three, &set.six}) {
    const Design builtIn = builtInDesign(design->directions);
    EXPECT_EQ(design->label, path + ", " + std::to_string(design->directions) + " directions");
    for (std::size_t k = 0; k < static_cast<std::size_t>(design->directions); ++k) {
      expectVector(design->field[k], builtIn.field[k]);
    }
  }
  // The loop takes its length from the designs it checks. These counts make sure that it compared
  // three and six directions and not fewer.
  EXPECT_EQ(set.three.directions, 3);
  EXPECT_EQ(set.six.directions, 6);
}

TEST(Design, UnitVectorOfDeclinationAndInclination) {
  // Declination turns from x towards y, and inclination from the x-y plane towards positive z.
  expectVector(unitVector(0, 0), {1, 0, 0});
  expectVector(unitVector(90, 0), {0, 1, 0});
  expectVector(unitVector(0, 90), {0, 0, 1});
  expectVector(unitVector(45, 0), {std::sqrt(0.5), std::sqrt(0.5), 0});
}

TEST(Design, ThreeLinesReplaceOnlyTheThreeDirectionDesign) {
  DesignSet set;
  std::string err;
  // Comment and empty lines do not count as directions, a comma separates as well as a blank, and
  // either line ending is accepted, which leaves three directions here. Declination 180 gives -x.
  ASSERT_TRUE(
      readDesignText("# turned magnetizer\n90 0\r\n180,0\n\n0 90\n", "lab.design", &set, &err))
      << err;
  EXPECT_EQ(set.three.label, "lab.design, 3 directions");
  expectVector(set.three.field[0], {0, 1, 0});
  expectVector(set.three.field[1], {-1, 0, 0});
  EXPECT_EQ(set.six.label, builtInDesign(6).label);
}

TEST(Design, SixAndNineLines) {
  DesignSet set;
  std::string err;
  const std::string six = "0 0\n90 0\n0 90\n45 0\n90 45\n0 45\n";
  ASSERT_TRUE(readDesignText(six, "six", &set, &err)) << err;
  EXPECT_EQ(set.six.label, "six, 6 directions");
  EXPECT_EQ(set.three.label, builtInDesign(3).label);
  DesignSet both;
  // Nine lines, three directions followed by the six from above, set both designs. They go into a
  // fresh set, so that no label from the first reading can pass for one of this one.
  ASSERT_TRUE(readDesignText("0 0\n90 0\n0 90\n" + six, "both", &both, &err)) << err;
  EXPECT_EQ(both.three.label, "both, 3 directions");
  EXPECT_EQ(both.six.label, "both, 6 directions");
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores. The wanted text is only a part of the message.
struct BadDesign {
  const char* name;
  std::string text;
  const char* wanted;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadDesign. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadDesign& c, std::ostream* os) {
  *os << c.name;
}

class RefusedDesign : public ::testing::TestWithParam<BadDesign> {};

TEST_P(RefusedDesign, NamesFileAndLine) {
  const BadDesign& c = GetParam();
  DesignSet set;
  std::string err;
  EXPECT_FALSE(readDesignText(c.text, "lab.design", &set, &err));
  EXPECT_NE(err.find(c.wanted), std::string::npos) << err;
  // The set starts with the built-in designs, so their labels still being there shows that nothing
  // was stored before the refusal.
  EXPECT_EQ(set.three.label, builtInDesign(3).label) << "a refused file changes nothing";
  EXPECT_EQ(set.six.label, builtInDesign(6).label);
}

// The cases go from a wrong number of lines to single bad lines and then to directions that are
// readable but too alike. Only an error that belongs to one line has a line number. In "ten" the
// replace puts ten directions in front of 40 blanks, and the tenth is the first one too many. In
// "garbled" the last figure is a letter O. In "six_in_a_plane" each inclination is 0, so no field
// has a z component and the tensor's response to z stays unknown.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedDesign,
    ::testing::Values(
        BadDesign{"empty", "", "lab.design: 0 directions"},
        BadDesign{"two", "0 0\n90 0\n", "2 directions"},
        BadDesign{"four", "0 0\n90 0\n0 90\n45 0\n", "4 directions"},
        BadDesign{"ten",
                  std::string(10 * 4, ' ')
                      .replace(0, 0,
                               "0 0\n0 0\n0 0\n0 0\n0 0\n0 0\n"
                               "0 0\n0 0\n0 0\n0 0\n"),
                  "lab.design:10: more than 9"},
        BadDesign{"one_number", "0 0\n90\n0 90\n", "lab.design:2: wanted a declination"},
        BadDesign{"garbled", "0 0\n90 0\n0 9O\n", "lab.design:3: wanted"},
        BadDesign{"nan", "nan 0\n90 0\n0 90\n", "lab.design:1:"},
        BadDesign{"declination_360", "360 0\n90 0\n0 90\n", "lab.design:1: declination"},
        BadDesign{"inclination_91", "0 0\n90 91\n0 90\n", "lab.design:2: declination"},
        BadDesign{"control", "0 0\n90\x01 0\n0 90\n", "lab.design:2: a control character"},
        BadDesign{"parallel", "0 0\n0 0.00001\n0 90\n", "do not determine the tensor"},
        // Found by the fuzz target: accepted by the reader, refused by the fit.
        BadDesign{"nearly_parallel", "71E-03 16\n72E-03 16\n0 90\n",
                  "3 directions do not determine"},
        BadDesign{"six_in_a_plane", "0 0\n90 0\n45 0\n135 0\n30 0\n60 0\n",
                  "6 directions do not determine"}),
    [](const ::testing::TestParamInfo<BadDesign>& p) { return std::string(p.param.name); });

TEST(Design, MissingFile) {
  DesignSet set;
  std::string err;
  EXPECT_FALSE(readDesignFile("/nonexistent/lab.design", &set, &err));
  EXPECT_NE(err.find("/nonexistent/lab.design: no such file"), std::string::npos) << err;
  // The root directory exists but is no file, so it has to be refused for another reason than a
  // missing path.
  EXPECT_FALSE(readDesignFile("/", &set, &err));
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
}

}  // namespace
}  // namespace iarmeval
