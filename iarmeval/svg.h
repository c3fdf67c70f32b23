// Plain SVG pictures of the results, drawn by hand, each 400 pixels wide and
// readable at that size: equal-area nets (lower hemisphere) of principal axes,
// V1 a square, V2 a triangle, V3 a circle, with their 95 % confidence regions,
// the coordinates named and the declination ticked; the P'-T plot with error
// bars; and the cumulative distributions of bootstrapped principal values.
// Every picture is a whole SVG document in UTF-8.
#pragma once

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "iarmeval/mean_tensor.h"
#include "iarmeval/tensor.h"

namespace iarmeval {

// What the file and group pictures keep of each specimen (or group mean).
struct PlotPoint {
  std::string name;
  std::array<Axis, 3> axes{};
  double pJelinek = 0;
  double shape = 0;         // NaN for an isotropic tensor: left out of the P'-T plot
  bool anisotropic = true;  // at 95 %; a specimen that is not is drawn apart
  // Error bars of the P'-T plot (NaN: none).
  double pLow = std::numeric_limits<double>::quiet_NaN();
  double pHigh = std::numeric_limits<double>::quiet_NaN();
  double tLow = std::numeric_limits<double>::quiet_NaN();
  double tHigh = std::numeric_limits<double>::quiet_NaN();
};

// A mean tensor's axes with their confidence regions, for a net.
struct MeanAxes {
  std::array<Axis, 3> axes{};
  std::array<ConfidenceEllipse, 3> ellipses{};
  bool hasEllipses = false;
  std::string label;  // "mean, 95 % Hext" ...
};

struct NetPicture {
  std::string title;
  std::string coordinates = "specimen";  // specimen, geographic or tilt-corrected
  std::vector<PlotPoint> points;         // the specimens' axes, small
  std::vector<MeanAxes> means;           // drawn large over them
  std::string note;                      // a line under the net, such as a failed test
  bool noteIsWarning = false;
};

std::string netSvg(const NetPicture& picture);

// The net of one specimen: its axes with their Hext ellipses, and a warning
// when the tensor is not anisotropic at 95 %.
std::string specimenNetSvg(const std::string& title, const Evaluation& e);

struct ShapePicture {
  std::string title;
  std::string subtitle;
  std::vector<PlotPoint> points;  // specimens: small dots, grey when not anisotropic
  std::vector<PlotPoint> means;   // groups: larger marks, with their error bars
  std::string meanName = "mean";  // what a mean is in the legend ("site mean")
  std::string errorBars;          // what the bars are, for the legend
};

std::string shapePlotSvg(const ShapePicture& picture);

// The cumulative distributions of the bootstrapped t1, t2, t3 (each sorted
// ascending) with their 95 % bounds, a panel each.
struct BootstrapPicture {
  std::string title;
  std::string subtitle;
  std::array<std::vector<float>, 3> sortedTau;
  std::array<double, 3> low{};
  std::array<double, 3> high{};
};

std::string bootstrapSvg(const BootstrapPicture& picture);

// Ticks of an axis from low to high: a step of 1, 2, 2.5 or 5 times a power of
// ten giving about wanted intervals, and the decimals its labels need.
struct AxisTicks {
  double first = 0;
  double step = 1;
  int count = 0;  // ticks first, first + step, ...
  int decimals = 0;
};
AxisTicks niceTicks(double low, double high, int wanted);

// The top of the P' axis: the next tick above the largest P' (error bars
// included), a tick further when that one would leave a point on the frame.
double shapeAxisTop(double largest, AxisTicks* ticks);

// A file name for a specimen's picture (the name in UTF-8): letters, digits,
// '-', '_' and '.' kept, every other character '_'.
std::string safeFileName(const std::string& name);

// Text for SVG and HTML: &, <, >, " escaped, control characters dropped, and
// bytes that are not UTF-8 (a path from the command line) as U+FFFD.
std::string xmlEscaped(const std::string& text);

// "1 specimen", "2 specimens".
std::string counted(long n, const char* one, const char* many);

}  // namespace iarmeval
