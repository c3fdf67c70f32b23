#include "iarmeval/report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace iarmeval {
namespace {

// printf into a string; the formats here are all short.
__attribute__((format(printf, 1, 2))) std::string printed(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) {
    return {};
  }
  return std::string(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
}

std::string fixedWidth(double value, int width, int decimals) {
  if (!std::isfinite(value)) {
    return printed("%*s", width, "-");
  }
  return printed("%*.*f", width, decimals, value);
}

// A table cell: full precision, empty when the value does not exist.
std::string cell(double value) {
  if (!std::isfinite(value)) {
    return {};
  }
  return printed("%.8g", value);
}

std::string cellFixed(double value, int decimals) {
  if (!std::isfinite(value)) {
    return {};
  }
  return printed("%.*f", decimals, value);
}

std::string csvQuoted(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      out += '"';
    }
    out += c;
  }
  out += '"';
  return out;
}

const char* yesNo(bool value) {
  return value ? "yes" : "no";
}

// The F value, or the reason it does not exist.
std::string fValue(const Evaluation& e, double value) {
  if (e.exactFit) {
    return "  exact fit";
  }
  return fixedWidth(value, 11, 2);
}

// The semi-angles of the Hext ellipse about axis i: toward the next axis and
// toward the other one, as (angle, axis index) pairs.
struct EllipseAxes {
  double eta;
  int etaAxis;
  double zeta;
  int zetaAxis;
};

EllipseAxes ellipseOf(const Evaluation& e, int i) {
  switch (i) {
  case 0:
    return {e.e12, 1, e.e13, 2};
  case 1:
    return {e.e12, 0, e.e23, 2};
  default:
    return {e.e13, 0, e.e23, 1};
  }
}

std::string magicAxis(const Evaluation& e, int i) {
  const Axis& a = e.axes[static_cast<std::size_t>(i)];
  const EllipseAxes ellipse = ellipseOf(e, i);
  const Axis& toward1 = e.axes[static_cast<std::size_t>(ellipse.etaAxis)];
  const Axis& toward2 = e.axes[static_cast<std::size_t>(ellipse.zetaAxis)];
  return cellFixed(a.tau, 8) + ":" + cellFixed(a.declination, 1) + ":" +
         cellFixed(a.inclination, 1) + ":AE-H:" + cellFixed(ellipse.eta, 2) + ":" +
         cellFixed(toward1.declination, 1) + ":" + cellFixed(toward1.inclination, 1) + ":" +
         cellFixed(ellipse.zeta, 2) + ":" + cellFixed(toward2.declination, 1) + ":" +
         cellFixed(toward2.inclination, 1);
}

}  // namespace

const char* remanenceType(const DatLine& line) {
  return line.alternatingField > 0 ? "AARM" : "AIRM";
}

std::string fixedText(double value, int decimals) {
  if (!std::isfinite(value)) {
    return "-";
  }
  return printed("%.*f", decimals, value);
}

void appendSpecimenBlock(const SpecimenResult& r, std::string* out) {
  const Evaluation& e = r.figures;
  std::string& o = *out;
  std::string where = r.file + " line " + std::to_string(r.line);
  std::string head = "Specimen " + r.data.name;
  const std::string type = remanenceType(r.data);
  // Name and place on the left, the type at column 77.
  std::string first = head + "  (" + where + ")";
  if (first.size() > 74) {
    first = head;
  }
  if (first.size() > 74) {
    first.resize(74);
  }
  o += first;
  o.append(76 - first.size(), ' ');
  o += type;
  o += '\n';
  if (first == head && head.size() <= 74) {
    std::string placed = "  " + where;
    if (placed.size() > 80) {
      placed = "  ..." + placed.substr(placed.size() - 75);
    }
    o += placed + '\n';
  }
  o += printed("  direct field %.3E T   alternating field %.3E T\n", r.data.directField,
               r.data.alternatingField);
  std::string design = "  design: " + (r.design != nullptr ? r.design->label : std::string("?"));
  if (design.size() > 80) {
    design = design.substr(0, 77) + "...";
  }
  o += design + '\n';
  o += printed("  mean remanence %.4E A/m (trace / 3)\n", e.meanRemanence);
  o += "  tensor, trace 1:   s11       s22       s33       s12       s23       s13\n";
  o += "              ";
  for (double v : e.s) {
    o += fixedWidth(v, 10, 6);
  }
  o += '\n';
  o += "  axis       tau      dec     inc\n";
  for (int i = 0; i < 3; ++i) {
    const Axis& a = e.axes[static_cast<std::size_t>(i)];
    o += printed("  V%d  ", i + 1) + fixedWidth(a.tau, 10, 6) + fixedWidth(a.declination, 9, 1) +
         fixedWidth(a.inclination, 8, 1) + '\n';
  }
  o += "  P " + fixedText(e.p, 4) + "   P' " + fixedText(e.pJelinek, 4) + "   T " +
       fixedText(e.shape, 4) + "   L " + fixedText(e.lineation, 4) + "   F " +
       fixedText(e.foliation, 4) + '\n';
  o += printed("  sigma %.3E   nf %d\n", e.sigma, e.nf);
  o += "  Hext tests at 95 %          value   critical   result\n";
  o += "    anisotropy     F  " + fValue(e, e.fTest) + fixedWidth(e.critical5, 11, 4) + "   " +
       (e.anisotropic ? "anisotropic" : "not anisotropic") + '\n';
  o += "    t1 against t2  F12" + fValue(e, e.f12) + fixedWidth(e.critical2, 11, 4) + "   " +
       (e.distinct12 ? "t1 > t2" : "t1 = t2") + '\n';
  o += "    t2 against t3  F23" + fValue(e, e.f23) + fixedWidth(e.critical2, 11, 4) + "   " +
       (e.distinct23 ? "t2 > t3" : "t2 = t3") + '\n';
  o += "  95 % confidence half-angles   E12 " + fixedText(e.e12, 2) + "   E23 " +
       fixedText(e.e23, 2) + "   E13 " + fixedText(e.e13, 2) + " deg\n";
  o += '\n';
}

std::string fileSummary(const std::string& file, const FileCounts& c) {
  std::string text = file + ": " + std::to_string(c.lines) + " lines, " +
                     std::to_string(c.evaluated) + " specimens evaluated (" +
                     std::to_string(c.aarm) + " AARM, " + std::to_string(c.airm) + " AIRM, " +
                     std::to_string(c.anisotropic) + " anisotropic at 95 %), " +
                     std::to_string(c.failed) + " not evaluated";
  if (c.blank > 0) {
    text += ", " + std::to_string(c.blank) + " blank skipped";
  }
  if (c.lfOnly > 0) {
    text += ", " + std::to_string(c.lfOnly) + " ended by LF alone";
  }
  return text;
}

std::string csvHeader() {
  return "file,line,specimen,type,direct_field_T,alternating_field_T,design,directions,"
         "mean_remanence_Am,s11,s22,s33,s12,s23,s13,sigma,nf,"
         "t1,v1_dec,v1_inc,t2,v2_dec,v2_inc,t3,v3_dec,v3_inc,"
         "P,P_prime,T,L,F,"
         "F_test,F_crit_95,anisotropic,F12,F23,F12_F23_crit_95,t1_gt_t2,t2_gt_t3,"
         "E12_deg,E23_deg,E13_deg\n";
}

void appendCsvRow(const SpecimenResult& r, std::string* out) {
  const Evaluation& e = r.figures;
  std::string& o = *out;
  o += csvQuoted(r.file) + ',' + std::to_string(r.line) + ',' + csvQuoted(r.data.name) + ',' +
       remanenceType(r.data) + ',' + cell(r.data.directField) + ',' +
       cell(r.data.alternatingField) + ',' +
       csvQuoted(r.design != nullptr ? r.design->label : std::string()) + ',' +
       std::to_string(r.data.directions) + ',' + cell(e.meanRemanence);
  for (double v : e.s) {
    o += ',' + cell(v);
  }
  o += ',' + cell(e.sigma) + ',' + std::to_string(e.nf);
  for (const Axis& a : e.axes) {
    o += ',' + cell(a.tau) + ',' + cellFixed(a.declination, 2) + ',' + cellFixed(a.inclination, 2);
  }
  o += ',' + cell(e.p) + ',' + cell(e.pJelinek) + ',' + cell(e.shape) + ',' + cell(e.lineation) +
       ',' + cell(e.foliation);
  o += ',' + cell(e.fTest) + ',' + cell(e.critical5) + ',' + yesNo(e.anisotropic) + ',' +
       cell(e.f12) + ',' + cell(e.f23) + ',' + cell(e.critical2) + ',' + yesNo(e.distinct12) + ',' +
       yesNo(e.distinct23);
  o += ',' + cellFixed(e.e12, 3) + ',' + cellFixed(e.e23, 3) + ',' + cellFixed(e.e13, 3) + '\n';
}

std::string magicHeader() {
  return "tab\tspecimens\n"
         "specimen\tsample\taniso_type\taniso_s\taniso_s_mean\taniso_s_sigma\t"
         "aniso_s_n_measurements\taniso_s_unit\taniso_tilt_correction\t"
         "aniso_v1\taniso_v2\taniso_v3\taniso_ftest\taniso_ftest12\taniso_ftest23\t"
         "aniso_p\tdescription\tmethod_codes\tsoftware_packages\tcitations\n";
}

void appendMagicRow(const SpecimenResult& r, std::string* out) {
  const Evaluation& e = r.figures;
  const bool aarm = r.data.alternatingField > 0;
  std::string& o = *out;
  std::string s;
  for (std::size_t k = 0; k < 6; ++k) {
    s += (k == 0 ? "" : ":") + cellFixed(e.s[k], 8);
  }
  o += r.data.name + '\t' + r.data.name + '\t' + remanenceType(r.data) + '\t' + s + '\t' +
       cell(e.meanRemanence) + '\t' + cell(e.sigma) + '\t' + std::to_string(e.measurements) +
       "\tA/m\t-1\t" + magicAxis(e, 0) + '\t' + magicAxis(e, 1) + '\t' + magicAxis(e, 2) + '\t' +
       cell(e.fTest) + '\t' + cell(e.f12) + '\t' + cell(e.f23) + '\t' + cell(e.p) + '\t';
  o += printed("%s in %.4g T alternating field, %.4g T direct field; %d directions (%s)",
               aarm ? "ARM" : "IRM", r.data.alternatingField, r.data.directField, r.data.directions,
               r.design != nullptr ? r.design->label.c_str() : "?");
  o += std::string("\t") + (aarm ? "LP-AN-ARM" : "LP-AN-IRM") + ":AE-H\tiarmeval " +
       programVersion + "\tThis study\n";
}

}  // namespace iarmeval
