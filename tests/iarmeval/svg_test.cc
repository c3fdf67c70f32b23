// The pictures as a paleomagnetist reads them: an equal-area, lower-hemisphere
// net that names its coordinates and ticks the declination, a failing specimen
// told apart, the file net with its mean tensor and region, the P'-T axis
// holding its points with ticks of 1, 2, 2.5 or 5, error bars; and every
// picture a well-formed document.

#include "iarmeval/svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "iarmeval/design.h"
#include "tests/iarmeval/iarmeval_fixture.h"
#include "tests/iarmeval/run_fixture.h"
#include "tests/iarmeval/xml_check.h"

namespace iarmeval {
namespace {

namespace fs = std::filesystem;
using iarmeval_testing::crlf;
using iarmeval_testing::IarmevalRun;
using iarmeval_testing::Mat3;
using iarmeval_testing::specimenLine;

// Axis scaling and text escaping are tested by direct calls, and the shape and bootstrap plots
// from picture structures filled by hand. The specimen and net pictures come from a run of the
// whole program on a small input file, and are read back from its output directory. Checks look
// for fragments of the SVG text, so a change of wording, colour or attribute order in the drawing
// code shows up here. The well-formedness checker that the picture tests rely on is itself tested
// at the end.
const Mat3 simulated = {{{2.75, 0.125, 0.05}, {0.125, 2.5, -0.1}, {0.05, -0.1, 2.25}}};
// Isotropic with noise: not anisotropic at 95 % (F 1.38).
const char* const noisy =
    "WEAK, 500E-07, 100E-03, 0.990, -0.010, 0.010, 0.010, 0.990, -0.010, 0.010, 0.010, 0.990, "
    "0.697, 0.717, 0.010, 0.010, 0.697, 0.697, 0.697, 0.010, 0.697";
// With three equal eigenvalues no direction stands out; the picture of this tensor must say
// "isotropic tensor", where the noisy specimen's gives an F value.
const Mat3 isotropic = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search goes on one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(NiceTicks, StepsOfOneTwoTwoAndAHalfOrFive) {
  struct Case {
    double low, high;
    double step;
    int decimals;
  };
  // The expected step is the span divided by 5, or the next lower permitted value where that is
  // not one: 0.3 / 5 = 0.06 gives 0.05, and 0.06 / 5 = 0.012 gives 0.01. The decimals are those
  // needed to write the step, 2 for 0.05 and 0 for 1.
  const Case cases[] = {{1, 1.3, 0.05, 2},  {1, 1.1, 0.02, 2}, {1, 2, 0.2, 1},
                        {1, 1.05, 0.01, 2}, {1, 6, 1, 0},      {0.3, 0.36, 0.01, 2},
                        {1, 1.5, 0.1, 1}};
  for (const Case& c : cases) {
    const AxisTicks t = niceTicks(c.low, c.high, 5);
    EXPECT_NEAR(t.step, c.step, 1e-12) << c.low << ".." << c.high;
    EXPECT_EQ(t.decimals, c.decimals) << c.low << ".." << c.high;
    EXPECT_GE(t.count, 3);
    EXPECT_LE(t.count, 11);
  }
}

// A point at 1.297 was on the frame of an axis that ended at 1.300.
TEST(ShapeAxis, HoldsItsLargestPointInside) {
  for (double largest : {1.297, 1.3, 1.001, 1.25, 1.6508, 2.4, 1.0}) {
    AxisTicks ticks;
    const double top = shapeAxisTop(largest, &ticks);
    // The point must stay clear of the end by 1.5 % of the axis length. For 1.297 an end at 1.3
    // fails, since 1.297 + 0.0045 = 1.3015, while 1.35 passes, since 1.297 + 0.00525 is about
    // 1.302.
    EXPECT_GT(top, largest + 0.015 * (top - 1)) << largest;
    // The fixed 0.1 gives room where the largest value is 1.0 and the proportional part is zero:
    // the axis must then end between 1 and 1.1.
    EXPECT_LT(top, largest + 0.5 * (largest - 1) + 0.1) << largest << ": not far beyond";
    const double steps = (top - 1) / ticks.step;
    EXPECT_NEAR(steps, std::round(steps), 1e-6) << largest << ": the axis ends on a tick";
    // Dividing by the power of ten below leaves the leading figure: for 0.05 the logarithm is
    // about -1.3, its floor -2, and 0.05 / 0.01 = 5.
    const double mantissa = ticks.step / std::pow(10.0, std::floor(std::log10(ticks.step)));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                std::fabs(mantissa - 2.5) < 1e-9 || std::fabs(mantissa - 5) < 1e-9)
        << ticks.step;
  }
}

TEST(Svg, TextIsEscapedAndMadeUtf8) {
  // XML 1.0 has no way to write the character U+0001, not even as a reference, so it is dropped
  // and not escaped.
  EXPECT_EQ(xmlEscaped("a<b>&\"c\x01"), "a&lt;b&gt;&amp;&quot;c");
  EXPECT_EQ(xmlEscaped("M\xC3\xBCller"), "M\xC3\xBCller");
  // A lone continuation byte is replaced by U+FFFD, whose UTF-8 form is EF BF BD; the valid
  // two-byte letter above passes unchanged.
  EXPECT_EQ(xmlEscaped("bad\x81path"), "bad\xEF\xBF\xBDpath");
  EXPECT_EQ(counted(1, "specimen", "specimens"), "1 specimen");
  EXPECT_EQ(counted(2, "specimen", "specimens"), "2 specimens");
}

TEST_F(IarmevalRun, PicturesAsAPaleomagnetistReadsThem) {
  // Four specimens, each for one case: clearly anisotropic, noisy, exactly isotropic, and one
  // whose name holds characters that need escaping in XML.
  const std::string dat =
      write("NET.DAT", crlf(specimenLine("GOOD", simulated, builtInDesign(6), true)) + crlf(noisy) +
                           crlf(specimenLine("ISO", isotropic, builtInDesign(6), false)) +
                           crlf(specimenLine("B<&>", simulated, builtInDesign(3), true)));
  ASSERT_EQ(run({dat, "--svg", path("svg")}), exitOk) << err_;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path("svg"))) {
    const std::string svg = read(entry.path().string());
    EXPECT_EQ(xml_check::wellFormed(svg), "") << entry.path();
    names.push_back(entry.path().filename().string());
  }
  // One picture for each of the four specimens, plus the net and the P'-T plot of the whole file.
  EXPECT_EQ(names.size(), 6u);
  const std::string good = read(path("svg/GOOD.svg"));
  EXPECT_NE(good.find("equal area, lower hemisphere, specimen coordinates"), std::string::npos);
  EXPECT_NE(good.find(">x</text>"), std::string::npos) << "the x axis named at the top";
  EXPECT_NE(good.find(">y</text>"), std::string::npos);
  // 36 declination ticks in one path: a move and a line each.
  const std::size_t ticks = good.find("<path d=\"M");
  ASSERT_NE(ticks, std::string::npos);
  // The opening text <path d=" is 9 characters long, so the search for the closing quote starts
  // just inside the attribute. This takes the first such path in the document, so the ticks must
  // be drawn before any other.
  const std::string tickPath = good.substr(ticks, good.find('"', ticks + 9) - ticks);
  EXPECT_EQ(occurrences(tickPath, " L"), 36u) << tickPath;
  EXPECT_NE(good.find("anisotropic at 95 %"), std::string::npos);
  EXPECT_NE(good.find("95 % Hext"), std::string::npos);
  const std::string weakNet = read(path("svg/WEAK.svg"));
  EXPECT_NE(weakNet.find("not anisotropic at 95 %: F "), std::string::npos) << weakNet;
  EXPECT_NE(weakNet.find("#c00000\">not anisotropic"), std::string::npos) << "in red";
  EXPECT_NE(read(path("svg/ISO.svg")).find("not anisotropic (isotropic tensor)"),
            std::string::npos);

  const std::string net = read(path("svg/NET-net.svg"));
  EXPECT_NE(net.find("4 specimens"), std::string::npos);
  EXPECT_NE(net.find("grey: not anisotropic"), std::string::npos);
  EXPECT_NE(net.find("mean of 4 AARM, 95 % Hext"), std::string::npos) << net;
  EXPECT_GE(occurrences(net, "stroke=\"#909090\""), 6u) << "WEAK and ISO in grey";
  EXPECT_GE(occurrences(net, "fill=\"none\" stroke=\"#c00000\" stroke-width=\"1.5\""), 1u)
      << "the mean's region about V1";

  const std::string pt = read(path("svg/NET-pt.svg"));
  EXPECT_NE(pt.find("shape parameter T"), std::string::npos);
  EXPECT_NE(pt.find("rotate(-90)"), std::string::npos) << "T reads along its axis";
  EXPECT_NE(pt.find("<title>B&lt;&amp;&gt;</title>"), std::string::npos) << "a name escaped";
}

TEST(ShapePlot, ErrorBarsAndOpenPoints) {
  ShapePicture p;
  p.title = "Sites";
  PlotPoint specimen;
  specimen.pJelinek = 1.297;
  specimen.shape = 0.2;
  specimen.anisotropic = false;
  p.points.push_back(specimen);
  PlotPoint site;
  site.name = "S1";
  site.pJelinek = 1.2;
  site.shape = -0.1;
  site.pLow = 1.15;
  site.pHigh = 1.26;
  site.tLow = -0.3;
  site.tHigh = 0.1;
  p.means.push_back(site);
  p.errorBars = "95 % bootstrap";
  const std::string svg = shapePlotSvg(p);
  EXPECT_EQ(xml_check::wellFormed(svg), "");
  EXPECT_NE(svg.find("stroke=\"#c00000\" stroke-width=\"1.3\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("fill=\"white\" stroke=\"#909090\""), std::string::npos);
  EXPECT_NE(svg.find("1 specimen (open: not anisotropic at 95 %)"), std::string::npos) << svg;
  EXPECT_NE(svg.find("1 mean"), std::string::npos);
  EXPECT_NE(svg.find("bars: 95 % bootstrap"), std::string::npos);
  // The largest P' here is 1.297, above the site's upper limit of 1.26, so the specimen decides
  // where the axis ends.
  EXPECT_NE(svg.find(">1.35</text>"), std::string::npos) << "the axis goes past 1.297: " << svg;
}

TEST(BootstrapPlot, CumulativeCurvesWithBounds) {
  BootstrapPicture p;
  p.title = "Site S1";
  for (int i = 0; i < 3; ++i) {
    // Values rise within a curve, as the field's name asks, and the curves start at 0.36, 0.33 and
    // 0.30. The bounds below lie 0.0002 and 0.0098 above each start, inside the curve's span of
    // 0.00999.
    for (int k = 0; k < 1000; ++k) {
      p.sortedTau[static_cast<std::size_t>(i)].push_back(
          static_cast<float>(0.36 - 0.03 * i + 0.00001 * k));
    }
    p.low[static_cast<std::size_t>(i)] = 0.36 - 0.03 * i + 0.0002;
    p.high[static_cast<std::size_t>(i)] = 0.36 - 0.03 * i + 0.0098;
  }
  const std::string svg = bootstrapSvg(p);
  EXPECT_EQ(xml_check::wellFormed(svg), "");
  // Three curves with a lower and an upper bound each make six dashed lines.
  EXPECT_EQ(occurrences(svg, "stroke-dasharray=\"5 3\""), 6u);
  EXPECT_NE(svg.find("cumulative fraction"), std::string::npos);
  // 60000 bytes leave 50 for each of 3 x 400 steps, but only 20 for each of the 3 x 1000 values if
  // all were written.
  EXPECT_LT(svg.size(), 60000u) << "at most 400 steps a curve";
}

TEST(XmlCheck, FindsWhatIsNotWellFormed) {
  EXPECT_EQ(xml_check::wellFormed("<svg a=\"1\"><g/><text>a &amp; b</text></svg>\n"), "");
  // Each text breaks one rule, and only the fact that a problem is reported is checked, not which.
  // &nbsp; is an HTML entity that plain XML does not define.
  for (const char* bad :
       {"<svg><g></svg>", "<svg a=1/>", "<svg>a & b</svg>", "<svg a=\"<\"/>", "<svg/><svg/>",
        "<svg a=\"1\" a=\"2\"/>", "<svg>\x81</svg>", "<svg>&nbsp;</svg>", "<svg>"}) {
    EXPECT_NE(xml_check::wellFormed(bad), "") << bad;
  }
}

}  // namespace
}  // namespace iarmeval
