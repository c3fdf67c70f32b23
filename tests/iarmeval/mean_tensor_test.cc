// The mean tensor of a group: Tauxe's published sbar example, Hext's
// statistics from the scatter, and Jelinek's ellipses against the scatter of
// simulated groups.

#include "iarmeval/mean_tensor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "iarmeval/bootstrap.h"
#include "iarmeval/orientation.h"
#include "tests/iarmeval/iarmeval_fixture.h"

namespace iarmeval {
namespace {

// Six values for each specimen. The first three add up to 1 within rounding, so the tensors are
// normalized and can be averaged directly.
const std::vector<Tensor6> sixSpecimens = {
    {0.33586472, 0.32757074, 0.33656454, 0.0056526, 0.00449771, -0.00036542},
    {0.33815295, 0.32601482, 0.33583224, 0.00754076, 0.00405271, -0.0001627},
    {0.33806428, 0.32925552, 0.33268023, 0.00480824, -0.00168595, 0.0009308},
    {0.33939844, 0.32750368, 0.33309788, 0.00763409, 0.00264978, 0.00070303},
    {0.3348785, 0.32816416, 0.33695734, 0.00574405, 0.00278172, -0.00073475},
    {0.33485019, 0.32948497, 0.33566481, 0.00597801, 0.00426423, -0.00040056}};

TEST(MeanTensor, PublishedScatterMean) {
  const ScatterMean m = scatterMean(sixSpecimens);
  // Six specimens of six values less the six means taken from them: 36 - 6 = 30.
  EXPECT_EQ(m.nf, 30);
  EXPECT_NEAR(m.sigma, 0.0018030794236146297, 1e-15);
  const Tensor6 expected = {0.33686818,           0.3279989816666667,
                            0.33513284,           0.0062262916666666656,
                            0.002760033333333333, -4.933333333333345e-06};
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(m.mean[k], expected[k], 1e-15) << k;
  }
}

// Checks hextMean in two ways: against tabulated F values, and against describeTensor given the
// same mean and sigma.
TEST(MeanTensor, HextStatisticsOfTheMean) {
  Evaluation e;
  std::string err;
  ASSERT_TRUE(hextMean(sixSpecimens, &e, &err)) << err;
  EXPECT_EQ(e.nf, 30);
  EXPECT_NEAR(e.sigma, 0.0018030794, 1e-10);
  // The 95 % points of F with 5 and 30, and with 2 and 30 degrees of freedom.
  EXPECT_NEAR(e.critical5, 2.5336, 1e-4);
  EXPECT_NEAR(e.critical2, 3.3158, 1e-4);
  // The same figures as the specimen statistics of the mean with that sigma.
  Evaluation direct;
  ASSERT_TRUE(
      describeTensor(e.s, e.sigma, 30, fQuantile95(5, 30), fQuantile95(2, 30), &direct, &err));
  EXPECT_DOUBLE_EQ(e.fTest, direct.fTest);
  EXPECT_DOUBLE_EQ(e.e12, direct.e12);
  // One specimen has no scatter about its own mean, (1 - 1) * 6 = 0 degrees of freedom, so the
  // call must fail. It comes last because it reuses e.
  EXPECT_FALSE(hextMean({sixSpecimens[0]}, &e, &err));
}

// Groups of specimens scattered about a known tensor: the Jelinek ellipse of
// V1 holds the true axis in about 95 % of them.
TEST(MeanTensor, JelinekEllipsesCoverTheTrueAxis) {
  Random random;
  // A fixed seed makes the same groups on each run, so the share tested below does not vary by
  // chance.
  seedRandom(&random, 7);
  const Mat3 r = geographicRotation(30, 20);
  const Tensor6 truth = rotatedTensor({0.36, 0.34, 0.30, 0, 0, 0}, r);
  // The largest value, 0.36, lies on the first axis before the rotation, so the true V1 is the
  // first column of r.
  const Vec3 trueV1 = {r[0][0], r[1][0], r[2][0]};
  const int groups = 400;
  int inside = 0;
  for (int g = 0; g < groups; ++g) {
    std::vector<Tensor6> tensors;
    for (int k = 0; k < 10; ++k) {
      Tensor6 s = truth;
      for (double& v : s) {
        // Each of the six values gets its own error of standard deviation 0.004, a fifth of the
        // 0.02 between the two largest principal values, so V1 stays well defined.
        v += 0.004 * standardNormal(&random);
      }
      tensors.push_back(s);
    }
    Evaluation mean;
    std::string err;
    ASSERT_TRUE(hextMean(tensors, &mean, &err)) << err;
    const JelinekStatistics j = jelinekStatistics(tensors, mean);
    ASSERT_TRUE(j.valid);
    const ConfidenceEllipse& e = j.ellipses[0];
    // The true axis in the ellipse's own coordinates.
    const Vec3& v1 = mean.axes[0].vector;
    // An axis has no sense, so the computed V1 may point opposite to the true one. The sign turns
    // the true axis to the same side, else the angles would come out near 180 instead of 0.
    const double sense = (trueV1[0] * v1[0] + trueV1[1] * v1[1] + trueV1[2] * v1[2]) < 0 ? -1 : 1;
    const auto along = [&](const Vec3& u) {
      return sense * (trueV1[0] * u[0] + trueV1[1] * u[1] + trueV1[2] * u[2]);
    };
    // The angle from V1 towards the eta direction, in degrees like e.eta.
    const double a = std::atan2(along(e.etaToward), along(v1)) * 180 / 3.14159265358979323846;
    const double b = std::atan2(along(e.zetaToward), along(v1)) * 180 / 3.14159265358979323846;
    // The equation of an ellipse with half-axes eta and zeta: a sum of 1 lies on its edge and
    // counts as inside.
    inside += (a / e.eta) * (a / e.eta) + (b / e.zeta) * (b / e.zeta) <= 1 ? 1 : 0;
  }
  const double share = static_cast<double>(inside) / groups;
  // About 380 of 400 groups are expected, with a standard deviation of about 4.4. The limits of
  // 360 and 396 leave room for chance but catch ellipses of clearly wrong size.
  EXPECT_GT(share, 0.90);
  EXPECT_LT(share, 0.99);
}

TEST(MeanTensor, JelinekNeedsThreeSpecimens) {
  Evaluation mean;
  std::string err;
  const std::vector<Tensor6> two(sixSpecimens.begin(), sixSpecimens.begin() + 2);
  // Two specimens suffice for Hext's mean but not for Jelinek's ellipses, so this call must
  // succeed while the next result is invalid.
  ASSERT_TRUE(hextMean(two, &mean, &err));
  EXPECT_FALSE(jelinekStatistics(two, mean).valid);
  ASSERT_TRUE(hextMean(sixSpecimens, &mean, &err));
  const JelinekStatistics j = jelinekStatistics(sixSpecimens, mean);
  ASSERT_TRUE(j.valid);
  // The limit is 2(n - 1)/(n - 2) times F(2, n - 2), here with n = 6. With n = 2 it would divide
  // by zero, hence the minimum of three.
  EXPECT_NEAR(j.criticalT2, 2.0 * 5 / 4 * fQuantile95(2, 4), 1e-12);
  for (const ConfidenceEllipse& e : j.ellipses) {
    EXPECT_GE(e.eta, e.zeta);
    EXPECT_GT(e.zeta, 0);
  }
}

}  // namespace
}  // namespace iarmeval
