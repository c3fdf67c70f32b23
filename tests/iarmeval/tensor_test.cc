// The tensor, its principal values and axes and Hext's statistics: the
// published check, and known tensors recovered from specimen lines of both
// designs and both line layouts.

#include "iarmeval/tensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "iarmeval/dat_line.h"
#include "iarmeval/design.h"
#include "tests/iarmeval/iarmeval_fixture.h"

namespace iarmeval {
namespace {

using iarmeval_testing::axisAngle;
using iarmeval_testing::Mat3;
using iarmeval_testing::specimenLine;

// Feeds describeTensor directly, without a specimen line or a fit. The first three elements of s
// are the diagonal and sum to 1; sigma and the 30 degrees of freedom are given. F = 820.32 is far
// above 2.5335, and f12 = 74.97 and f23 = 1167.30 are above 3.3158, so all three flags have to be
// set.
TEST(HextStatistics, PublishedCheck) {
  const std::array<double, 6> s = {0.33586472, 0.32757074, 0.33656454,
                                   0.0056526,  0.00449771, -0.00036542};
  const double critical5 = fQuantile95(5, 30);
  const double critical2 = fQuantile95(2, 30);
  EXPECT_NEAR(critical5, 2.5335, 1e-4);
  EXPECT_NEAR(critical2, 3.3158, 1e-4);
  Evaluation e;
  std::string err;
  ASSERT_TRUE(describeTensor(s, 0.00027464, 30, critical5, critical2, &e, &err)) << err;
  EXPECT_NEAR(e.fTest, 820.32, 0.01);
  EXPECT_NEAR(e.f12, 74.97, 0.01);
  EXPECT_NEAR(e.f23, 1167.30, 0.01);
  EXPECT_NEAR(e.axes[0].tau, 0.339999, 1e-6);
  EXPECT_NEAR(e.axes[0].declination, 38.36, 0.01);
  EXPECT_NEAR(e.axes[0].inclination, 36.11, 0.01);
  // The half-angle is atan(f * sigma / (2 * (t1 - t2))) with f = sqrt(2 * 3.3158) = 2.575. With t1
  // - t2 = 0.003363 that is atan(0.000707 / 0.006726), about 6.0 degrees. The larger differences
  // t2 - t3 and t1 - t3 give the smaller angles.
  EXPECT_NEAR(e.e12, 6.003, 0.001);
  EXPECT_NEAR(e.e23, 1.526, 0.001);
  EXPECT_NEAR(e.e13, 1.218, 0.001);
  EXPECT_TRUE(e.anisotropic);
  EXPECT_TRUE(e.distinct12);
  EXPECT_TRUE(e.distinct23);
}

TEST(HextStatistics, CriticalValuesOfBothDesigns) {
  // nf = 3 n - 6: 3 for three directions, 12 for six.
  EXPECT_NEAR(fQuantile95(5, 3), 9.0135, 1e-4);
  // Few degrees of freedom raise the threshold: 9.5521 for three directions against 3.8853 for
  // six.
  EXPECT_NEAR(fQuantile95(2, 3), 9.5521, 1e-4);
  EXPECT_NEAR(fQuantile95(5, 12), 3.1059, 1e-4);
  EXPECT_NEAR(fQuantile95(2, 12), 3.8853, 1e-4);
}

// K = R diag(values) R^T, the axes of R given as (declination, inclination) of
// the first two axes; the third is their cross product.
struct KnownTensor {
  const char* name;
  std::array<double, 3> values;  // descending
  double dec1, inc1;             // axis of values[0]
  // If the two axes were not perpendicular, values would not be the principal values of the tensor
  // built from them. For 330, 60 and 150, 30 the product is -cos 60 cos 30 + sin 60 sin 30 = 0.
  double dec2, inc2;             // axis of values[1], perpendicular to the first
};

// Test names in the output instead of bytes.
void PrintTo(const KnownTensor& t, std::ostream* os) {
  *os << t.name;
}

// Also hands back the axes, in the order of the values, for comparison with the evaluated ones.
Mat3 tensorOf(const KnownTensor& t, std::array<Vec3, 3>* axes) {
  const Vec3 a = unitVector(t.dec1, t.inc1);
  const Vec3 b = unitVector(t.dec2, t.inc2);
  const Vec3 c = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  *axes = {a, b, c};
  Mat3 k{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t n = 0; n < 3; ++n) {
        // Adds value n times the outer product of axis n with itself, so k is symmetric. With the
        // axes along x, y and z, {3, 2, 2} gives the diagonal 3, 2, 2.
        k[i][j] += t.values[n] * (*axes)[n][i] * (*axes)[n][j];
      }
    }
  }
  return k;
}

const KnownTensor knownTensors[] = {
    {"isotropic", {2.0, 2.0, 2.0}, 0, 0, 90, 0},
    {"prolate", {3.0, 2.0, 2.0}, 0, 0, 90, 0},
    {"oblate", {2.5, 2.5, 1.5}, 0, 0, 90, 0},
    {"triaxial", {2.75, 2.5, 2.25}, 0, 0, 90, 0},
    // 30 degrees from x, 20 down; the second axis horizontal and across it.
    {"rotated prolate", {4.0, 3.0, 3.0}, 30, 20, 120, 0},
    {"rotated triaxial", {1.2e-3, 1.0e-3, 0.8e-3}, 215, 40, 305, 0},
    {"rotated oblate", {0.06, 0.059, 0.04}, 330, 60, 150, 30},
};

struct Layout {
  int directions;
  bool rounded;  // the measuring program's four digits, or the exact values
};

void PrintTo(const Layout& l, std::ostream* os) {
  *os << l.directions << " directions, " << (l.rounded ? "rounded" : "exact");
}

class RecoveredTensor : public ::testing::TestWithParam<std::tuple<KnownTensor, Layout>> {};

// A round trip: the tensor is turned into the text of a specimen line, read back by readDatLine
// and fitted by evaluateLine. The line and the fit have to use the same design, since the line
// does not carry its directions.
TEST_P(RecoveredTensor, PrincipalValuesAndAxes) {
  const auto& [known, layout] = GetParam();
  std::array<Vec3, 3> axes{};
  const Mat3 k = tensorOf(known, &axes);
  const Design design = builtInDesign(layout.directions);
  DesignFit fit;
  std::string err;
  ASSERT_TRUE(prepareFit(design, &fit, &err)) << err;
  DatLine line;
  std::string warning;
  const std::string text = specimenLine("K1", k, design, layout.rounded);
  ASSERT_TRUE(readDatLine(text, &line, &err, &warning)) << err;
  ASSERT_EQ(line.directions, layout.directions);
  Evaluation e;
  ASSERT_TRUE(evaluateLine(fit, line, &e, &err)) << err;

  const double trace = known.values[0] + known.values[1] + known.values[2];
  // Four digits leave a relative error of up to 0.005 / 10 = 5e-4 per value, so the rounded
  // layouts get 1e-3; the exact ones are held to floating-point error. For the triaxial tensor the
  // trace is 7.5 and t1 is 2.75 / 7.5 = 0.3667.
  const double valueTolerance = layout.rounded ? 1e-3 : 1e-12;
  EXPECT_NEAR(e.meanRemanence, trace / 3, trace / 3 * (layout.rounded ? 1e-3 : 1e-12));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(e.axes[i].tau, known.values[i] / trace, valueTolerance) << "t" << i + 1;
    // An axis has no sense, so the end with the inclination not below 0 is the one given.
    EXPECT_GE(e.axes[i].inclination, 0);
  }
  EXPECT_NEAR(e.s[0] + e.s[1] + e.s[2], 1.0, 1e-12);
  // Axes exist only between distinct values.
  const double angleTolerance = layout.rounded ? 0.5 : 1e-6;
  for (std::size_t i = 0; i < 3; ++i) {
    // The values are sorted, so comparing neighbors is enough, and the tests on i keep the index
    // inside the array. For {3, 2, 2} only the first axis is compared, for {2.5, 2.5, 1.5} only
    // the third, for the isotropic tensor none.
    const bool distinct = (i == 0 || known.values[i - 1] != known.values[i]) &&
                          (i == 2 || known.values[i] != known.values[i + 1]);
    if (distinct) {
      EXPECT_LT(axisAngle(e.axes[i].vector, axes[i]), angleTolerance) << "V" << i + 1;
    }
  }
  if (!layout.rounded) {
    EXPECT_LT(e.sigma, 1e-12);
    EXPECT_TRUE(e.exactFit);
  }
  const bool isotropic = known.values[0] == known.values[2];
  // Has to hold for the exact layouts too, where sigma is almost 0 and cannot serve as a useful
  // scale for the differences.
  EXPECT_EQ(e.anisotropic, !isotropic);
  // The shape is left out for the isotropic tensor: its formula would be 0 / 0.
  if (isotropic) {
    EXPECT_NEAR(e.p, 1.0, 1e-3);
    EXPECT_NEAR(e.pJelinek, 1.0, 1e-3);
  } else {
    const double l1 = std::log(known.values[0]);
    const double l2 = std::log(known.values[1]);
    const double l3 = std::log(known.values[2]);
    EXPECT_NEAR(e.p, known.values[0] / known.values[2], layout.rounded ? 5e-3 : 1e-9);
    // The trace cancels out of P and of the shape, so the unscaled values serve. {3, 2, 2} has l2
    // = l3 and gives -1, {2.5, 2.5, 1.5} has l1 = l2 and gives +1.
    EXPECT_NEAR(e.shape, (2 * l2 - l1 - l3) / (l1 - l3), layout.rounded ? 0.05 : 1e-9);
  }
}

// GoogleTest takes only letters, digits and underscores in a test name, and no name twice, so
// blanks are replaced and the layout is appended: "rotated_prolate_9values_rounded".
std::string tensorCaseName(const ::testing::TestParamInfo<std::tuple<KnownTensor, Layout>>& info) {
  std::string name = std::get<0>(info.param).name;
  for (char& c : name) {
    if (c == ' ') {
      c = '_';
    }
  }
  const Layout& layout = std::get<1>(info.param);
  return name + (layout.directions == 3 ? "_9values" : "_18values") +
         (layout.rounded ? "_rounded" : "_exact");
}

INSTANTIATE_TEST_SUITE_P(KnownTensors, RecoveredTensor,
                         ::testing::Combine(::testing::ValuesIn(knownTensors),
                                            ::testing::Values(Layout{3, true}, Layout{6, true},
                                                              Layout{3, false}, Layout{6, false})),
                         tensorCaseName);

TEST(RecoveredTensor, OwnDesignFromDesignFile) {
  // A magnetizer whose six directions are the built-in ones turned by 90
  // degrees about z (x -> y, y -> -x).
  DesignSet set;
  std::string err;
  ASSERT_TRUE(
      readDesignText("90 0\n180 0\n0 90\n135 0\n0 45\n90 45\n", "turned.design", &set, &err))
      << err;
  DesignFit fit;
  ASSERT_TRUE(prepareFit(set.six, &fit, &err)) << err;
  const KnownTensor known = {"", {4.0, 3.0, 2.5}, 30, 20, 120, 0};
  std::array<Vec3, 3> axes{};
  const Mat3 k = tensorOf(known, &axes);
  DatLine line;
  std::string warning;
  // The line is built from set.six, the design the fit was prepared with.
  ASSERT_TRUE(readDatLine(specimenLine("OWN", k, set.six, true), &line, &err, &warning));
  Evaluation e;
  ASSERT_TRUE(evaluateLine(fit, line, &e, &err)) << err;
  EXPECT_LT(axisAngle(e.axes[0].vector, axes[0]), 0.5);
  EXPECT_NEAR(e.axes[0].tau, 4.0 / 9.5, 1e-3);
  // The same line read with the built-in design gives another tensor.
  DesignFit builtIn;
  ASSERT_TRUE(prepareFit(builtInDesign(6), &builtIn, &err));
  Evaluation wrong;
  // With the wrong directions the evaluation may also be refused; only when it succeeds is its
  // axis expected to be off.
  if (evaluateLine(builtIn, line, &wrong, &err)) {
    EXPECT_GT(axisAngle(wrong.axes[0].vector, axes[0]), 5.0);
  }
}

TEST(RecoveredTensor, NoiseGivesSigmaAndFiniteStatistics) {
  const Design design = builtInDesign(6);
  DesignFit fit;
  std::string err;
  ASSERT_TRUE(prepareFit(design, &fit, &err));
  DatLine line;
  line.name = "N";
  line.directField = 5e-5;
  line.directions = 6;
  const Mat3 k = {{{2.75, 0.125, 0.05}, {0.125, 2.5, -0.1}, {0.05, -0.1, 2.25}}};
  // A fixed pattern of small errors.
  const double noise[18] = {0.01,   -0.02, 0.005, 0.0,   0.015, -0.01, 0.02,  -0.005, 0.01,
                            -0.015, 0.0,   0.01,  0.005, -0.01, 0.02,  -0.02, 0.0,    0.005};
  for (int d = 0; d < 6; ++d) {
    const auto& h = design.field[static_cast<std::size_t>(d)];
    for (std::size_t i = 0; i < 3; ++i) {
      // Three components per direction: d = 3 and i = 2 is values[11]. The line is filled
      // directly, so no rounding to text adds to the noise.
      line.values[static_cast<std::size_t>(3 * d) + i] =
          k[i][0] * h[0] + k[i][1] * h[1] + k[i][2] * h[2] + noise[3 * d + static_cast<int>(i)];
    }
  }
  Evaluation e;
  ASSERT_TRUE(evaluateLine(fit, line, &e, &err)) << err;
  EXPECT_FALSE(e.exactFit);
  // The noise is at most 0.02 against a trace of 7.5, about 0.0027 once normalized, which places
  // sigma between the two bounds.
  EXPECT_GT(e.sigma, 1e-4);
  EXPECT_LT(e.sigma, 1e-2);
  EXPECT_EQ(e.nf, 12);
  for (double v : {e.fTest, e.f12, e.f23, e.e12, e.e23, e.e13, e.pJelinek, e.shape}) {
    EXPECT_TRUE(std::isfinite(v));
  }
  EXPECT_TRUE(e.anisotropic);
}

struct Refused {
  const char* name;
  std::array<double, 9> values;
  const char* wanted;  // part of the message
};

void PrintTo(const Refused& c, std::ostream* os) {
  *os << c.name;
}

class RefusedTensor : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedTensor, Message) {
  const Refused& c = GetParam();
  DesignFit fit;
  std::string err;
  ASSERT_TRUE(prepareFit(builtInDesign(3), &fit, &err));
  DatLine line;
  line.name = "R";
  line.directField = 5e-5;
  line.directions = 3;
  // Fills the first nine values, all that a line of three directions uses.
  std::copy(c.values.begin(), c.values.end(), line.values.begin());
  Evaluation e;
  ASSERT_FALSE(evaluateLine(fit, line, &e, &err));
  EXPECT_NE(err.find(c.wanted), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    BadTensors, RefusedTensor,
    ::testing::Values(Refused{"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, "zero tensor"},
                      Refused{
                          "negative_trace", {-1, 0, 0, 0, -1, 0, 0, 0, -1}, "degenerate tensor"},
                      Refused{"zero_trace", {1, 0, 0, 0, -1, 0, 0, 0, 0}, "degenerate tensor"},
                      // Nearly isotropic with a large error in one component: t3 below 0.
                      Refused{"t3_below_zero", {1, 0, 0, 0, 1, 0, 0, 0, -0.5}, "t3 ="},
                      Refused{"t3_zero", {1, 0, 0, 0, 1, 0, 0, 0, 0}, "not above 0"}),
    [](const ::testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace iarmeval
