// Helpers of the iarmeval tests: a specimen line built from a known tensor in
// either line layout, and angles between axes.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "iarmeval/design.h"

namespace iarmeval_testing {

using Mat3 = std::array<std::array<double, 3>, 3>;

// A value as the measuring program writes it: "###.##^^^^", four digits.
inline std::string datValue(double v) {
  if (v == 0) {
    return "  0.00E+00";
  }
  int e = static_cast<int>(std::floor(std::log10(std::fabs(v)))) - 1;
  double mantissa = v / std::pow(10.0, e);
  if (std::fabs(std::round(mantissa * 100) / 100) >= 100) {
    ++e;
    mantissa = v / std::pow(10.0, e);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%6.2fE%c%02d", mantissa, e < 0 ? '-' : '+', std::abs(e));
  return text;
}

inline std::string exactValue(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The line of a specimen of tensor k magnetized in the directions of design.
inline std::string specimenLine(const std::string& name, const Mat3& k,
                                const iarmeval::Design& design, bool rounded,
                                const std::string& af = " 100E-03") {
  std::string line = name + ", 500E-07," + af;
  for (int d = 0; d < design.directions; ++d) {
    const auto& h = design.field[static_cast<std::size_t>(d)];
    for (std::size_t i = 0; i < 3; ++i) {
      const double m = k[i][0] * h[0] + k[i][1] * h[1] + k[i][2] * h[2];
      line += "," + (rounded ? datValue(m) : exactValue(m));
    }
  }
  return line;
}

// The angle in degrees between two axes, regardless of their sense.
inline double axisAngle(const iarmeval::Vec3& a, const iarmeval::Vec3& b) {
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  return std::acos(std::min(1.0, std::fabs(dot) / (la * lb))) * 180 / 3.14159265358979323846;
}

}  // namespace iarmeval_testing
