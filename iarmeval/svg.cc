#include "iarmeval/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace iarmeval {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double centre = 200;
constexpr double radius = 160;
const char* const axisColour[3] = {"#c00000", "#007000", "#0030c0"};

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// Lower-hemisphere equal-area position of a unit vector (x north, y east,
// z down); an upward vector is plotted by its opposite.
void project(Vec3 v, double* px, double* py) {
  if (v[2] < 0) {
    v = {-v[0], -v[1], -v[2]};
  }
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double z = std::clamp(v[2] / length, -1.0, 1.0);
  const double r = radius * std::sqrt(std::max(0.0, 1 - z));  // = R sqrt2 sin(colatitude / 2)
  const double horizontal = std::hypot(v[0], v[1]);
  double north = 0;
  double east = 0;
  if (horizontal > 0) {
    north = v[0] / horizontal;
    east = v[1] / horizontal;
  }
  *px = centre + r * east;
  *py = centre - r * north;
}

std::string header(const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400\" height=\"440\" "
         "viewBox=\"0 0 400 440\" font-family=\"sans-serif\" font-size=\"12\">\n"
         "<rect width=\"400\" height=\"440\" fill=\"white\"/>\n"
         "<text x=\"200\" y=\"426\" text-anchor=\"middle\">" +
         xmlEscaped(title) + "</text>\n";
}

std::string netFrame() {
  std::string o = "<circle cx=\"200\" cy=\"200\" r=\"160\" fill=\"none\" stroke=\"black\"/>\n";
  // Ticks at N, E, S, W and a cross at the centre.
  o += "<path d=\"M200 40 v-8 M360 200 h8 M200 360 v8 M40 200 h-8 M195 200 h10 M200 195 v10\" "
       "stroke=\"black\"/>\n";
  o += "<text x=\"200\" y=\"26\" text-anchor=\"middle\">x (N)</text>\n";
  o += "<text x=\"372\" y=\"204\">y</text>\n";
  return o;
}

std::string symbol(int axis, double x, double y, const char* fill) {
  const std::string colour = axisColour[axis];
  switch (axis) {
  case 0:
    return "<rect x=\"" + num(x - 5) + "\" y=\"" + num(y - 5) +
           "\" width=\"10\" height=\"10\" fill=\"" + fill + "\" stroke=\"" + colour + "\"/>\n";
  case 1:
    return "<path d=\"M" + num(x) + " " + num(y - 6) + " L" + num(x + 5.5) + " " + num(y + 4) +
           " L" + num(x - 5.5) + " " + num(y + 4) + " Z\" fill=\"" + fill + "\" stroke=\"" +
           colour + "\"/>\n";
  default:
    return "<circle cx=\"" + num(x) + "\" cy=\"" + num(y) + "\" r=\"5\" fill=\"" + fill +
           "\" stroke=\"" + colour + "\"/>\n";
  }
}

// The cone of directions about axis with half-angles a toward u and b toward
// w, cut where it crosses the horizontal so that no line jumps across the net.
std::string ellipse(int axis, const Vec3& v, const Vec3& u, double a, const Vec3& w, double b) {
  if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) {
    return {};
  }
  const double ta = std::tan(std::min(a, 89.9) * pi / 180);
  const double tb = std::tan(std::min(b, 89.9) * pi / 180);
  std::string path;
  bool previousUp = false;
  for (int k = 0; k <= 180; ++k) {
    const double angle = 2 * pi * k / 180;
    Vec3 p{};
    for (std::size_t c = 0; c < 3; ++c) {
      p[c] = v[c] + ta * std::cos(angle) * u[c] + tb * std::sin(angle) * w[c];
    }
    const bool up = p[2] < 0;
    double x = 0;
    double y = 0;
    project(p, &x, &y);
    path += (k == 0 || up != previousUp ? "M" : "L") + num(x) + " " + num(y) + " ";
    previousUp = up;
  }
  return "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + axisColour[axis] + "\"/>\n";
}

}  // namespace

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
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
      if (static_cast<unsigned char>(c) >= 0x20) {
        out += c;
      }
    }
  }
  return out;
}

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
  if (out.empty() || out.front() == '.') {
    out.insert(out.begin(), '_');
  }
  return out;
}

std::string specimenNetSvg(const std::string& title, const Evaluation& e) {
  std::string o = header(title) + netFrame();
  // Open symbols first, the ellipses over them: a small ellipse stays visible.
  for (int i = 0; i < 3; ++i) {
    double x = 0;
    double y = 0;
    project(e.axes[static_cast<std::size_t>(i)].vector, &x, &y);
    o += symbol(i, x, y, "white");
  }
  const int others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  const double angles[3][2] = {{e.e12, e.e13}, {e.e12, e.e23}, {e.e13, e.e23}};
  for (int i = 0; i < 3; ++i) {
    const auto& a = e.axes[static_cast<std::size_t>(i)];
    o += ellipse(i, a.vector, e.axes[static_cast<std::size_t>(others[i][0])].vector, angles[i][0],
                 e.axes[static_cast<std::size_t>(others[i][1])].vector, angles[i][1]);
  }
  o += "<text x=\"8\" y=\"392\">" + std::string("&#9633; V1  &#9651; V2  &#9675; V3") +
       "</text>\n<text x=\"392\" y=\"392\" text-anchor=\"end\">95 % Hext</text>\n</svg>\n";
  return o;
}

std::string fileNetSvg(const std::string& title, const std::vector<PlotPoint>& points) {
  std::string o = header(title) + netFrame();
  for (const PlotPoint& p : points) {
    for (int i = 0; i < 3; ++i) {
      double x = 0;
      double y = 0;
      project(p.axes[static_cast<std::size_t>(i)].vector, &x, &y);
      o += symbol(i, x, y, "none");
    }
  }
  o += "<text x=\"8\" y=\"392\">&#9633; V1  &#9651; V2  &#9675; V3  (" +
       std::to_string(points.size()) + " specimens)</text>\n</svg>\n";
  return o;
}

std::string shapePlotSvg(const std::string& title, const std::vector<PlotPoint>& points) {
  double largest = 1.1;
  for (const PlotPoint& p : points) {
    if (std::isfinite(p.pJelinek)) {
      largest = std::max(largest, p.pJelinek);
    }
  }
  // Round the P' axis up to a tenth.
  const double top = std::ceil((largest - 1) * 10 + 1e-9) / 10 + 1;
  const double left = 50;
  const double right = 380;
  const double upper = 30;
  const double lower = 370;
  const auto xOf = [&](double pp) { return left + (pp - 1) / (top - 1) * (right - left); };
  const auto yOf = [&](double t) { return upper + (1 - t) / 2 * (lower - upper); };
  std::string o = header(title);
  o += "<rect x=\"50\" y=\"30\" width=\"330\" height=\"340\" fill=\"none\" stroke=\"black\"/>\n";
  o += "<line x1=\"50\" y1=\"" + num(yOf(0)) + "\" x2=\"380\" y2=\"" + num(yOf(0)) +
       "\" stroke=\"gray\" stroke-dasharray=\"4 3\"/>\n";
  for (double t : {-1.0, -0.5, 0.0, 0.5, 1.0}) {
    char label[16];
    std::snprintf(label, sizeof label, "%.1f", t);
    o += "<text x=\"44\" y=\"" + num(yOf(t) + 4) + "\" text-anchor=\"end\">" + label + "</text>\n";
  }
  for (int k = 0; k <= 4; ++k) {
    const double pp = 1 + (top - 1) * k / 4;
    char label[16];
    std::snprintf(label, sizeof label, "%.3f", pp);
    o += "<text x=\"" + num(xOf(pp)) + "\" y=\"386\" text-anchor=\"middle\">" + label + "</text>\n";
  }
  o += "<text x=\"215\" y=\"404\" text-anchor=\"middle\">P'</text>\n";
  o += "<text x=\"14\" y=\"200\">T</text>\n";
  o += "<text x=\"56\" y=\"46\">oblate</text>\n<text x=\"56\" y=\"362\">prolate</text>\n";
  for (const PlotPoint& p : points) {
    if (!std::isfinite(p.pJelinek) || !std::isfinite(p.shape)) {
      continue;
    }
    o += "<circle cx=\"" + num(xOf(p.pJelinek)) + "\" cy=\"" + num(yOf(p.shape)) +
         "\" r=\"3.5\" fill=\"black\"><title>" + xmlEscaped(p.name) + "</title></circle>\n";
  }
  o += "</svg>\n";
  return o;
}

}  // namespace iarmeval
