// Plain SVG pictures of the results, drawn by hand: an equal-area net (lower
// hemisphere, Schmidt) of one specimen's principal axes V1 (square), V2
// (triangle) and V3 (circle) with their 95 % Hext confidence ellipses; a net
// of the axes of all specimens of a file; and a P'-T plot of the file.
#pragma once

#include <string>
#include <vector>

#include "iarmeval/tensor.h"

namespace iarmeval {

// What the file pictures keep of each specimen.
struct PlotPoint {
  std::string name;
  std::array<Axis, 3> axes{};
  double pJelinek = 0;
  double shape = 0;  // NaN for an isotropic tensor: left out of the P'-T plot
};

std::string specimenNetSvg(const std::string& title, const Evaluation& e);
std::string fileNetSvg(const std::string& title, const std::vector<PlotPoint>& points);
std::string shapePlotSvg(const std::string& title, const std::vector<PlotPoint>& points);

// A file name for a specimen's picture (the name in UTF-8): letters, digits,
// '-', '_' and '.' kept, every other character '_'.
std::string safeFileName(const std::string& name);

// Text with &, <, >, " escaped for SVG.
std::string xmlEscaped(const std::string& text);

}  // namespace iarmeval
