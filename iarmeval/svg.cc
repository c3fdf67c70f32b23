/*
 * Draws three kinds of picture as SVG text: an equal-area net of tensor axes, a plot of shape
 * against P', and the cumulative curves of bootstrapped principal values. Each builder joins
 * header, frame, data and legend in painting order, since SVG lays later elements over earlier
 * ones. On the net, project turns a direction into a pixel; the other two map values linearly with
 * local xOf and yOf, on axes that niceTicks chooses. header and axesLegend escape the texts they
 * are given, while legendLine and symbol insert theirs as they stand.
 */
#include "iarmeval/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace iarmeval {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double width = 400;
// The net: centre and radius.
constexpr double cx = 200;
constexpr double cy = 222;
// The circle spans y 74 to 370, which leaves the lines at 18 and 35 to the titles and the space
// below to the lower label at 394, the note and the legend. Moving it means moving the note's 412
// in netSvg too.
constexpr double radius = 148;
const char* const axisColour[3] = {"#c00000", "#007000", "#0030c0"};
const char* const greyColour = "#909090";
const char* const warningColour = "#c00000";

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string fixed(double v, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// Lower-hemisphere equal-area position of a unit vector (x north, y east,
// z down); an upward vector is plotted by its opposite.
void project(Vec3 v, double* px, double* py) {
  if (v[2] < 0) {
    v = {-v[0], -v[1], -v[2]};
  }
  // ellipse passes vectors that are not of unit length, so they are normalized here; a zero vector
  // counts as vertical and lands at the centre.
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double z = length > 0 ? std::clamp(v[2] / length, -1.0, 1.0) : 1.0;
  // A vertical vector has z = 1 and r = 0, a horizontal one z = 0 and r = radius. At an
  // inclination of 45 degrees z is 0.707 and r is 148 * sqrt(0.293), about 80.
  const double r = radius * std::sqrt(std::max(0.0, 1 - z));  // = R sqrt2 sin(colatitude / 2)
  const double horizontal = std::hypot(v[0], v[1]);
  double north = 0;
  double east = 0;
  // A vertical vector has no azimuth; without the test it would divide 0 by 0. North is subtracted
  // below because y grows downward in SVG.
  if (horizontal > 0) {
    north = v[0] / horizontal;
    east = v[1] / horizontal;
  }
  *px = cx + r * east;
  *py = cy - r * north;
}

// Both texts are escaped here, so callers pass them raw. The width is fixed at 400 and only the
// height varies; the svg element stays open, and each builder has to close it.
std::string header(double height, const std::string& title, const std::string& subtitle) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"" +
         num(height) + "\" viewBox=\"0 0 400 " + num(height) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n"
         "<rect width=\"400\" height=\"" +
         num(height) +
         "\" fill=\"white\"/>\n"
         "<text x=\"200\" y=\"18\" text-anchor=\"middle\" font-size=\"13\" "
         "font-weight=\"bold\">" +
         xmlEscaped(title) + "</text>\n<text x=\"200\" y=\"35\" text-anchor=\"middle\">" +
         xmlEscaped(subtitle) + "</text>\n";
}

// The primitive circle, a tick every 10 degrees of declination (longer at 0,
// 90, 180 and 270, which are named), and a cross at the centre.
std::string netFrame(const std::string& coordinates) {
  const bool specimen = coordinates == "specimen";
  std::string o = "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(radius) +
                  "\" fill=\"none\" stroke=\"black\" stroke-width=\"1.2\"/>\n<path d=\"";
  for (int d = 0; d < 360; d += 10) {
    // Angles run clockwise from the top, so the sine goes to x and the cosine, negated, to y: d =
    // 90 points right, to E.
    const double a = d * pi / 180;
    const double length = d % 90 == 0 ? 10 : 5;
    const double s = std::sin(a);
    const double c = std::cos(a);
    o += "M" + num(cx + radius * s) + " " + num(cy - radius * c) + " L" +
         num(cx + (radius + length) * s) + " " + num(cy - (radius + length) * c) + " ";
  }
  o += "M" + num(cx - 6) + " " + num(cy) + " h12 M" + num(cx) + " " + num(cy - 6) +
       " v12\" stroke=\"black\"/>\n";
  const char* names[4] = {specimen ? "x" : "N", specimen ? "y" : "E", specimen ? "-x" : "S",
                          specimen ? "-y" : "W"};
  o += "<text x=\"" + num(cx) + "\" y=\"" + num(cy - radius - 14) +
       "\" text-anchor=\"middle\" font-weight=\"bold\">" + names[0] + "</text>\n";
  o += "<text x=\"" + num(cx + radius + 14) + "\" y=\"" + num(cy + 4) + "\" font-weight=\"bold\">" +
       names[1] + "</text>\n";
  o += "<text x=\"" + num(cx) + "\" y=\"" + num(cy + radius + 24) +
       "\" text-anchor=\"middle\" font-weight=\"bold\">" + names[2] + "</text>\n";
  o += "<text x=\"" + num(cx - radius - 14) + "\" y=\"" + num(cy + 4) +
       "\" text-anchor=\"end\" font-weight=\"bold\">" + names[3] + "</text>\n";
  return o;
}

// The shape tells the axis whatever the colour: a square for 0, a triangle for 1, a circle for the
// rest. extra is attribute text placed as it stands before the closing slash, so it has to begin
// with a blank.
std::string symbol(int axis, double x, double y, double size, const std::string& fill,
                   const std::string& stroke, const std::string& extra = "") {
  const double h = size / 2;
  switch (axis) {
  case 0:
    return "<rect x=\"" + num(x - h) + "\" y=\"" + num(y - h) + "\" width=\"" + num(size) +
           "\" height=\"" + num(size) + "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\"" +
           extra + "/>\n";
  case 1:
    return "<path d=\"M" + num(x) + " " + num(y - 1.2 * h) + " L" + num(x + 1.1 * h) + " " +
           num(y + 0.8 * h) + " L" + num(x - 1.1 * h) + " " + num(y + 0.8 * h) + " Z\" fill=\"" +
           fill + "\" stroke=\"" + stroke + "\"" + extra + "/>\n";
  default:
    return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"" + num(h) + "\" fill=\"" +
           fill + "\" stroke=\"" + stroke + "\"" + extra + "/>\n";
  }
}

std::string axisSymbol(int axis, const Vec3& v, double size, const std::string& fill,
                       const std::string& stroke, const std::string& extra = "") {
  double x = 0;
  double y = 0;
  project(v, &x, &y);
  return symbol(axis, x, y, size, fill, stroke, extra);
}

// The cone of directions about v with half-angles a toward u and b toward w,
// cut where it crosses the horizontal so that no line jumps across the net.
std::string ellipse(const char* colour, const Vec3& v, const Vec3& u, double a, const Vec3& w,
                    double b) {
  // The negated comparisons also catch NaN. A zero half-angle would shrink the curve to a line or
  // a point, so nothing is drawn.
  if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) {
    return {};
  }
  // The offsets lie in the plane that touches the unit sphere at v, where a half-angle a has the
  // length tan(a). The tangent grows without bound towards 90 degrees, hence the cap: at 89.9 it
  // is about 573.
  const double ta = std::tan(std::min(a, 89.9) * pi / 180);
  const double tb = std::tan(std::min(b, 89.9) * pi / 180);
  std::string path;
  bool previousUp = false;
  // Steps of 2 degrees; k = 180 repeats the first point and so closes the curve.
  for (int k = 0; k <= 180; ++k) {
    const double angle = 2 * pi * k / 180;
    Vec3 p{};
    for (std::size_t c = 0; c < 3; ++c) {
      p[c] = v[c] + ta * std::cos(angle) * u[c] + tb * std::sin(angle) * w[c];
    }
    // project replaces an upward point by its opposite, on the far side of the net, so a change of
    // this flag starts a new piece with M where L would draw a chord.
    const bool up = p[2] < 0;
    double x = 0;
    double y = 0;
    project(p, &x, &y);
    path += (k == 0 || up != previousUp ? "M" : "L") + num(x) + " " + num(y) + " ";
    previousUp = up;
  }
  return "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour +
         "\" stroke-width=\"1.5\"/>\n";
}

// The text goes in unescaped because the shape plot's legend brings entities and a tspan; plain
// text has to be escaped before the call.
std::string legendLine(double y, const std::string& text, const char* colour = "black") {
  return "<text x=\"10\" y=\"" + num(y) + "\" fill=\"" + colour + "\">" + text + "</text>\n";
}

// The symbols of the legend, drawn, then their meaning.
std::string axesLegend(double y, const std::string& after) {
  std::string o;
  const char* names[3] = {"V1", "V2", "V3"};
  for (int i = 0; i < 3; ++i) {
    const double x = 16 + 52 * i;
    o += symbol(i, x, y - 4, 9, "white", axisColour[i]);
    o += "<text x=\"" + num(x + 9) + "\" y=\"" + num(y) + "\">" + names[i] + "</text>\n";
  }
  o += "<text x=\"166\" y=\"" + num(y) + "\">" + xmlEscaped(after) + "</text>\n";
  return o;
}

// A text of bootstrap values along an axis.
std::string tickLabel(double value, int decimals) {
  std::string text = fixed(value, decimals);
  // A value just below zero prints as "-0.00"; the sign goes only when each digit is 0, so "-0.05"
  // keeps it.
  if (text == "-0" || text.rfind("-0.", 0) == 0) {
    bool zero = true;
    for (char c : text.substr(1)) {
      zero = zero && (c == '0' || c == '.');
    }
    if (zero) {
      text.erase(0, 1);
    }
  }
  return text;
}

}  // namespace

std::string counted(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string xmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      // A whole UTF-8 sequence is kept, anything else becomes U+FFFD.
      const std::size_t n = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
      // The bounds on the first byte shut out 0xC0 and 0xC1, which could only start overlong
      // forms, and those above 0xF4, which lie beyond U+10FFFF. The length test comes before the
      // loop reads the following bytes, so a sequence cut off by the end of the text is not read
      // past it.
      bool whole = n != 0 && b >= 0xC2 && b <= 0xF4 && i + n <= text.size();
      for (std::size_t k = 1; whole && k < n; ++k) {
        whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (whole) {
        out.append(text, i, n);
        i += n;
      } else {
        out += "\xEF\xBF\xBD";
        // Only one byte is skipped, so a valid character right after a stray byte is still
        // recognized.
        ++i;
      }
      continue;
    }
    switch (text[i]) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      // Control characters, tabs and line ends among them, are dropped rather than replaced.
      if (b >= 0x20 && b != 0x7f) {
        out += text[i];
      }
    }
    ++i;
  }
  return out;
}

// Keeps ASCII letters, digits, '-', '_' and '.'. "é/1" becomes "__1", since the second byte of the
// letter adds nothing.
std::string safeFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    // One '_' for each character that is not kept, however many UTF-8 bytes it has.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      out += keep ? c : '_';
    }
  }
  // A leading point would make a hidden file, or the directory names "." and ".."; an empty name
  // becomes "_".
  if (out.empty() || out.front() == '.') {
    out.insert(out.begin(), '_');
  }
  return out;
}

AxisTicks niceTicks(double low, double high, int wanted) {
  AxisTicks t;
  // An empty or reversed range counts as a span of 1, so the logarithm below gets a positive
  // number.
  const double span = high > low ? high - low : 1;
  // From 1 to 1.3 with 5 wanted, rough is 0.06 and power 0.01; 0.01, 0.02 and 0.025 fall short of
  // 0.042, so the step becomes 0.05, with ticks from 1.00 to 1.30: count 7, decimals 2.
  const double rough = span / std::max(1, wanted);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = 10 * power;
  // The first step of at least 0.7 of the rough one: a few more intervals
  // than wanted rather than fewer.
  for (double f : {1.0, 2.0, 2.5, 5.0}) {
    if (f * power >= rough * 0.7) {
      step = f * power;
      break;
    }
  }
  t.step = step;
  // The 1e-9 keeps rounding from losing a tick at either end: a quotient a hair above 20 would
  // otherwise be raised to 21.
  t.first = std::ceil(low / step - 1e-9) * step;
  t.count = static_cast<int>(std::floor((high - t.first) / step + 1e-9)) + 1;
  // Decimals that show the step: 0.25 needs two, 0.05 two, 0.5 one.
  t.decimals = 0;
  for (double s = step; t.decimals < 9 && std::fabs(s - std::round(s)) > 1e-6 * step / power;
       s *= 10) {
    ++t.decimals;
  }
  return t;
}

double shapeAxisTop(double largest, AxisTicks* ticks) {
  const double low = 1;
  // At least 1.02, so that points all at 1 still get an axis of some length and shapePlotSvg does
  // not divide by zero.
  double high = std::max(largest, 1.02);
  *ticks = niceTicks(low, high, 5);
  double top = std::ceil((high - low) / ticks->step - 1e-9) * ticks->step + low;
  // A point within 2 % of the span of the top would sit on the frame.
  if (top - largest < 0.02 * (top - low)) {
    top += ticks->step;
  }
  *ticks = niceTicks(low, top, 5);
  if (std::fabs((top - low) / ticks->step - std::round((top - low) / ticks->step)) > 1e-6) {
    // The ticks of the wider axis no longer meet its top: keep the first step.
    top = std::ceil((top - low) / ticks->step - 1e-9) * ticks->step + low;
    *ticks = niceTicks(low, top, 5);
  }
  return top;
}

std::string netSvg(const NetPicture& p) {
  const double height = 470;
  std::string o =
      header(height, p.title, "equal area, lower hemisphere, " + p.coordinates + " coordinates");
  o += netFrame(p.coordinates);
  bool anyFailing = false;
  // Specimens first, small and open; those not anisotropic at 95 % in grey.
  for (const PlotPoint& pt : p.points) {
    anyFailing = anyFailing || !pt.anisotropic;
    for (int i = 0; i < 3; ++i) {
      o += axisSymbol(i, pt.axes[static_cast<std::size_t>(i)].vector, p.means.empty() ? 9 : 7,
                      "none", pt.anisotropic ? axisColour[i] : greyColour);
    }
  }
  // Means come after the specimens and so cover them where they meet; their symbols are larger and
  // filled.
  for (const MeanAxes& m : p.means) {
    for (int i = 0; i < 3; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      o += axisSymbol(i, m.axes[ui].vector, 13, axisColour[i], "black", " stroke-width=\"1.5\"");
    }
    if (m.hasEllipses) {
      for (int i = 0; i < 3; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const ConfidenceEllipse& e = m.ellipses[ui];
        o += ellipse(axisColour[i], m.axes[ui].vector, e.etaToward, e.eta, e.zetaToward, e.zeta);
      }
    }
  }
  double y = 412;
  if (!p.note.empty()) {
    o += "<text x=\"200\" y=\"" + num(y) + "\" text-anchor=\"middle\" fill=\"" +
         (p.noteIsWarning ? warningColour : "black") + "\">" + xmlEscaped(p.note) + "</text>\n";
  }
  y += 20;
  std::string after;
  if (!p.points.empty()) {
    after = counted(static_cast<long>(p.points.size()), "specimen", "specimens");
    if (anyFailing) {
      after += ", grey: not anisotropic";
    }
  }
  if (!p.means.empty()) {
    after += std::string(after.empty() ? "" : "; ") + "filled: " + p.means.front().label;
  }
  o += axesLegend(y, after);
  o += "</svg>\n";
  return o;
}

// Passes the specimen to netSvg as a single mean with no points, which gives large filled symbols
// with Hext ellipses instead of small open ones. The note takes its wording from the tests already
// made in e, and is marked as a warning when the tensor is not anisotropic.
std::string specimenNetSvg(const std::string& title, const Evaluation& e) {
  NetPicture p;
  p.title = title;
  MeanAxes m;
  m.axes = e.axes;
  m.ellipses = hextEllipses(e);
  m.hasEllipses = true;
  m.label = "axes, 95 % Hext";
  p.means.push_back(m);
  if (!e.anisotropic) {
    p.note = e.exactFit ? "not anisotropic (isotropic tensor)"
                        : "not anisotropic at 95 %: F " + fixed(e.fTest, 2) + " below " +
                              fixed(e.critical5, 2);
    p.noteIsWarning = true;
  } else {
    p.note = "anisotropic at 95 %";
    if (!e.distinct12 || !e.distinct23) {
      p.note += !e.distinct12 ? ", t1 = t2 (F12)" : ", t2 = t3 (F23)";
    }
  }
  return netSvg(p);
}

std::string shapePlotSvg(const ShapePicture& p) {
  double largest = 1;
  for (const std::vector<PlotPoint>* set : {&p.points, &p.means}) {
    for (const PlotPoint& pt : *set) {
      // pHigh counts too, so that the bar to the right of a mean stays inside the frame. Points
      // without a finite shape are not drawn and must not stretch the axis.
      for (double v : {pt.pJelinek, pt.pHigh}) {
        if (std::isfinite(v) && std::isfinite(pt.shape)) {
          largest = std::max(largest, v);
        }
      }
    }
  }
  AxisTicks ticks;
  const double top = shapeAxisTop(largest, &ticks);
  const double left = 64;
  const double right = 384;
  const double upper = 50;
  const double lower = 350;
  // P' = 1 falls on x = 64 and top on 384; top is above 1, so the division is defined. T = 1 is at
  // y = 50, 0 at 200 and -1 at 350, and values beyond that are clamped to the frame.
  const auto xOf = [&](double pp) { return left + (pp - 1) / (top - 1) * (right - left); };
  const auto yOf = [&](double t) {
    return upper + (1 - std::clamp(t, -1.0, 1.0)) / 2 * (lower - upper);
  };
  const double height = 430;
  std::string o = header(height, p.title, p.subtitle);
  o += "<rect x=\"" + num(left) + "\" y=\"" + num(upper) + "\" width=\"" + num(right - left) +
       "\" height=\"" + num(lower - upper) + "\" fill=\"none\" stroke=\"black\"/>\n";
  o += "<line x1=\"" + num(left) + "\" y1=\"" + num(yOf(0)) + "\" x2=\"" + num(right) + "\" y2=\"" +
       num(yOf(0)) + "\" stroke=\"gray\" stroke-dasharray=\"4 3\"/>\n";
  for (double t : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
    o += "<line x1=\"" + num(left - 5) + "\" y1=\"" + num(yOf(t)) + "\" x2=\"" + num(left) +
         "\" y2=\"" + num(yOf(t)) + "\" stroke=\"black\"/>\n";
    o += "<text x=\"" + num(left - 8) + "\" y=\"" + num(yOf(t) + 4) + "\" text-anchor=\"end\">" +
         tickLabel(t, 1) + "</text>\n";
  }
  for (int k = 0; k < ticks.count; ++k) {
    const double pp = ticks.first + k * ticks.step;
    if (pp > top + 1e-9) {
      break;
    }
    o += "<line x1=\"" + num(xOf(pp)) + "\" y1=\"" + num(lower) + "\" x2=\"" + num(xOf(pp)) +
         "\" y2=\"" + num(lower + 5) + "\" stroke=\"black\"/>\n";
    o += "<text x=\"" + num(xOf(pp)) + "\" y=\"" + num(lower + 18) + "\" text-anchor=\"middle\">" +
         tickLabel(pp, ticks.decimals) + "</text>\n";
  }
  o +=
      "<text x=\"" + num((left + right) / 2) + "\" y=\"" + num(lower + 36) +
      "\" text-anchor=\"middle\" font-weight=\"bold\">P' (corrected degree of anisotropy)</text>\n";
  o += "<text transform=\"translate(16 " + num((upper + lower) / 2) +
       ") rotate(-90)\" text-anchor=\"middle\" font-weight=\"bold\">shape parameter T</text>\n";
  o += "<text x=\"" + num(right - 6) + "\" y=\"" + num(upper + 16) +
       "\" text-anchor=\"end\" fill=\"#555555\">oblate</text>\n<text x=\"" + num(right - 6) +
       "\" y=\"" + num(lower - 8) + "\" text-anchor=\"end\" fill=\"#555555\">prolate</text>\n";
  long shown = 0;
  bool anyFailing = false;
  for (const PlotPoint& pt : p.points) {
    if (!std::isfinite(pt.pJelinek) || !std::isfinite(pt.shape)) {
      continue;
    }
    // Counts the points really drawn, which is what the legend reports; it can be less than the
    // number given.
    ++shown;
    anyFailing = anyFailing || !pt.anisotropic;
    o += "<circle cx=\"" + num(xOf(pt.pJelinek)) + "\" cy=\"" + num(yOf(pt.shape)) +
         "\" r=\"3.5\"" +
         (pt.anisotropic ? " fill=\"black\"" : " fill=\"white\" stroke=\"#909090\"") + "><title>" +
         xmlEscaped(pt.name) + "</title></circle>\n";
  }
  for (const PlotPoint& pt : p.means) {
    if (!std::isfinite(pt.pJelinek) || !std::isfinite(pt.shape)) {
      continue;
    }
    const double x = xOf(pt.pJelinek);
    const double y = yOf(pt.shape);
    // Both bars go into one path. H and V take absolute positions and stop at the bounds, while v8
    // and h8 are relative and draw end caps 8 pixels long, centred on the bar. Each bar needs both
    // of its bounds finite.
    std::string bars;
    if (std::isfinite(pt.pLow) && std::isfinite(pt.pHigh)) {
      bars += "M" + num(xOf(pt.pLow)) + " " + num(y) + " H" + num(xOf(pt.pHigh)) + " M" +
              num(xOf(pt.pLow)) + " " + num(y - 4) + " v8 M" + num(xOf(pt.pHigh)) + " " +
              num(y - 4) + " v8 ";
    }
    if (std::isfinite(pt.tLow) && std::isfinite(pt.tHigh)) {
      bars += "M" + num(x) + " " + num(yOf(pt.tLow)) + " V" + num(yOf(pt.tHigh)) + " M" +
              num(x - 4) + " " + num(yOf(pt.tLow)) + " h8 M" + num(x - 4) + " " +
              num(yOf(pt.tHigh)) + " h8";
    }
    if (!bars.empty()) {
      o += "<path d=\"" + bars + "\" stroke=\"#c00000\" stroke-width=\"1.3\" fill=\"none\"/>\n";
    }
    o += "<path d=\"M" + num(x) + " " + num(y - 6) + " L" + num(x + 6) + " " + num(y) + " L" +
         num(x) + " " + num(y + 6) + " L" + num(x - 6) + " " + num(y) +
         " Z\" fill=\"#c00000\" stroke=\"black\"><title>" + xmlEscaped(pt.name) +
         "</title></path>\n";
  }
  // Holds markup, not plain text. With means but no specimen drawn, only the means are named.
  std::string legend;
  if (shown > 0 || p.means.empty()) {
    legend = "&#9679; " + counted(shown, "specimen", "specimens");
    if (anyFailing) {
      legend += " (open: not anisotropic at 95 %)";
    }
  }
  if (!p.means.empty()) {
    legend +=
        std::string(legend.empty() ? "" : "   ") + "<tspan fill=\"#c00000\">&#9670;</tspan> " +
        counted(static_cast<long>(p.means.size()), p.meanName.c_str(), (p.meanName + "s").c_str());
  }
  o += legendLine(height - 26, legend);
  if (!p.errorBars.empty()) {
    o += legendLine(height - 9, "bars: " + xmlEscaped(p.errorBars));
  }
  o += "</svg>\n";
  return o;
}

// p.sortedTau has to be ascending: its ends are taken as the extremes, and the index of a draw
// gives its cumulative fraction.
std::string bootstrapSvg(const BootstrapPicture& p) {
  // One panel per principal value, each on its own scale: the three lie far
  // apart compared with their spread.
  const double left = 56;
  const double right = 370;
  const double panel = 92;
  const double gap = 30;
  const double top = 50;
  const double height = top + 3 * panel + 2 * gap + 76;
  std::string o = header(height, p.title, p.subtitle);
  const char* names[3] = {"t1", "t2", "t3"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::vector<float>& values = p.sortedTau[i];
    const double upper = top + static_cast<double>(i) * (panel + gap);
    const double lower = upper + panel;
    double low = values.empty() ? 0 : values.front();
    double high = values.empty() ? 1 : values.back();
    for (double bound : {p.low[i], p.high[i]}) {
      if (std::isfinite(bound)) {
        low = std::min(low, bound);
        high = std::max(high, bound);
      }
    }
    // Equal draws would give an axis without length and a division by zero in xOf.
    if (!(high > low)) {
      low -= 0.001;
      high += 0.001;
    }
    const AxisTicks ticks = niceTicks(low, high, 4);
    // The axis is widened outward to whole steps: 0.331 to 0.352 has the step 0.005 and becomes
    // 0.33 to 0.355. The 1e-9 keeps an end already on a step from moving one step further.
    const double axisLow = std::floor(low / ticks.step + 1e-9) * ticks.step;
    const double axisHigh = std::ceil(high / ticks.step - 1e-9) * ticks.step;
    const auto xOf = [&](double v) {
      return left + (v - axisLow) / (axisHigh - axisLow) * (right - left);
    };
    const auto yOf = [&](double f) { return lower - f * (lower - upper); };
    o += "<rect x=\"" + num(left) + "\" y=\"" + num(upper) + "\" width=\"" + num(right - left) +
         "\" height=\"" + num(panel) + "\" fill=\"none\" stroke=\"black\"/>\n";
    for (double f : {0.0, 0.5, 1.0}) {
      o += "<line x1=\"" + num(left - 5) + "\" y1=\"" + num(yOf(f)) + "\" x2=\"" + num(left) +
           "\" y2=\"" + num(yOf(f)) + "\" stroke=\"black\"/>\n<text x=\"" + num(left - 8) +
           "\" y=\"" + num(yOf(f) + 4) + "\" text-anchor=\"end\">" + tickLabel(f, 1) + "</text>\n";
    }
    // Chosen afresh for the widened axis, whose step can differ from the one that set its ends.
    const AxisTicks shown = niceTicks(axisLow, axisHigh, 4);
    for (int k = 0; k < shown.count; ++k) {
      const double v = shown.first + k * shown.step;
      o += "<line x1=\"" + num(xOf(v)) + "\" y1=\"" + num(lower) + "\" x2=\"" + num(xOf(v)) +
           "\" y2=\"" + num(lower + 5) + "\" stroke=\"black\"/>\n<text x=\"" + num(xOf(v)) +
           "\" y=\"" + num(lower + 17) + "\" text-anchor=\"middle\">" +
           tickLabel(v, shown.decimals) + "</text>\n";
    }
    o += "<text x=\"" + num(left + 6) + "\" y=\"" + num(upper + 15) + "\" fill=\"" + axisColour[i] +
         "\" font-weight=\"bold\">" + names[i] + "</text>\n";
    if (!values.empty()) {
      // At most 400 steps of the curve: enough for 400 pixels.
      const std::size_t n = values.size();
      const std::size_t every = std::max<std::size_t>(1, n / 400);
      // The curve is a staircase: H runs to the next draw at the old height and V rises there.
      // With 10000 draws every is 25, and k = 25 rises to 26 / 10000.
      std::string path = "M" + num(xOf(values.front())) + " " + num(yOf(0));
      for (std::size_t k = 0; k < n; k += every) {
        path += " H" + num(xOf(values[k])) + " V" +
                num(yOf(static_cast<double>(k + 1) / static_cast<double>(n)));
      }
      // The stride can pass over the last draw, so the curve is brought to its value and to 1
      // explicitly.
      path += " H" + num(xOf(values.back())) + " V" + num(yOf(1));
      o += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + axisColour[i] +
           "\" stroke-width=\"1.5\"/>\n";
    }
    for (double bound : {p.low[i], p.high[i]}) {
      if (std::isfinite(bound)) {
        o += "<line x1=\"" + num(xOf(bound)) + "\" y1=\"" + num(upper) + "\" x2=\"" +
             num(xOf(bound)) + "\" y2=\"" + num(lower) + "\" stroke=\"" + axisColour[i] +
             "\" stroke-dasharray=\"5 3\"/>\n";
      }
    }
  }
  o += "<text transform=\"translate(16 " + num(top + 1.5 * panel + gap) +
       ") rotate(-90)\" text-anchor=\"middle\" font-weight=\"bold\">cumulative fraction</text>\n";
  o += "<text x=\"" + num((left + right) / 2) + "\" y=\"" + num(height - 32) +
       "\" text-anchor=\"middle\" font-weight=\"bold\">principal value (trace 1)</text>\n";
  o += "<text x=\"10\" y=\"" + num(height - 10) +
       "\">dashed: the 95 % bounds (2.5 % and 97.5 % of the draws)</text>\n";
  o += "</svg>\n";
  return o;
}

}  // namespace iarmeval
