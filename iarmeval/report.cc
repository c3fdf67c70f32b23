/*
 * Turns one evaluated specimen into text in three shapes: a block for the terminal, a CSV row and
 * a tab-separated MagIC row, each appended to a string the caller owns. Numbers pass through a few
 * local helpers: quickFixed does the common case by integer arithmetic, and fixedWidth, cell and
 * cellFixed add the fallbacks for values it declines, ending in "-" for the block and an empty
 * cell for the tables. The header functions fix the column order, which appendCsvRow and the
 * longer appendMagicRow have to follow by hand.
 */
#include "iarmeval/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace iarmeval {
namespace {

// Text of a number by to_chars, several times quicker than printf; empty when
// it is not finite.
std::string charsOf(double value, std::chars_format format, int precision) {
  if (!std::isfinite(value)) {
    return {};
  }
  // 400 characters hold even the largest double in fixed notation, 309 digits before the point,
  // with some 80 decimals. to_chars writes no terminating zero, so the string is cut at stop.
  char text[400];
  const auto [stop, ec] = std::to_chars(text, text + sizeof text, value, format, precision);
  if (ec != std::errc()) {
    return {};
  }
  return std::string(text, stop);
}

// "%.*E": mantissa, 'E', signed exponent of at least two digits.
std::string scientific(double value, int decimals) {
  std::string text = charsOf(value, std::chars_format::scientific, decimals);
  for (char& c : text) {
    if (c == 'e') {
      c = 'E';
    }
  }
  return text.empty() ? "-" : text;
}

// Fixed point with up to 9 decimals for |value| below 1e9: the value scaled
// to an integer and cut into its whole and fractional digits, much quicker
// than a correctly rounded printf and as good for a report. Empty when the
// value is not finite or too large.
std::string quickFixed(double value, int decimals) {
  static constexpr double scale[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  // The limits keep the scaled integer in range: just under 1e9 times 1e9 is about 1e18, and a
  // long long holds about 9.2e18.
  if (!std::isfinite(value) || !(std::fabs(value) < 1e9) || decimals < 0 || decimals > 9) {
    return {};
  }
  const double p = scale[decimals];
  // llround rounds halves away from zero, here on the magnitude; the sign is put back as text. For
  // 3.07 with 2 decimals scaled is 307 and unit 100, which gives "3", the point, and the remainder
  // 7 padded to "07".
  const auto scaled = static_cast<unsigned long long>(std::llround(std::fabs(value) * p));
  const auto unit = static_cast<unsigned long long>(p);
  char text[48];
  char* at = text;
  // A negative value that rounds to zero gets no sign: -0.001 with 2 decimals is "0.00".
  if (value < 0 && scaled != 0) {
    *at++ = '-';
  }
  at = std::to_chars(at, text + sizeof text, scaled / unit).ptr;
  if (decimals > 0) {
    *at++ = '.';
    char digits[16];
    const char* stop = std::to_chars(digits, digits + sizeof digits, scaled % unit).ptr;
    const auto length = static_cast<int>(stop - digits);
    for (int k = length; k < decimals; ++k) {
      *at++ = '0';
    }
    at = std::copy(static_cast<const char*>(digits), stop, at);
  }
  return std::string(text, at);
}

// Fixed point, right-aligned in width, "-" when the value does not exist.
// Values too large for a column go in exponent form.
std::string fixedWidth(double value, int width, int decimals) {
  std::string text = quickFixed(value, decimals);
  if (text.empty()) {
    text = std::isfinite(value) ? scientific(value, 3) : "-";
  }
  // Longer text is not cut and pushes the rest of the line to the right. Width 0, as fixedText
  // passes, means no padding.
  if (text.size() < static_cast<std::size_t>(width)) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  }
  return text;
}

// A table cell: eight significant digits, empty when the value does not exist.
std::string cell(double value) {
  if (!std::isfinite(value)) {
    return {};
  }
  if (value == 0) {
    return "0";
  }
  // The decimal exponent sets the decimals for eight significant digits: 123.456 has exponent 2,
  // so 5 decimals give "123.45600" and the trimming below "123.456". The limits -2 and 7 ask for 9
  // and 0 decimals, just the range quickFixed accepts; beyond them the general format takes over.
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  if (exponent < -2 || exponent > 7) {
    return charsOf(value, std::chars_format::general, 8);
  }
  std::string text = quickFixed(value, 7 - exponent);
  // Zeros may go only after a point; the whole number 12000000 has none and must keep its zeros.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') {
      text.pop_back();
    }
    if (text.back() == '.') {
      text.pop_back();
    }
  }
  return text;
}

// Trailing zeros stay, unlike in cell. A finite value too large for quickFixed comes in general
// format; one that is not finite is empty from both calls.
std::string cellFixed(double value, int decimals) {
  std::string text = quickFixed(value, decimals);
  return text.empty() ? charsOf(value, std::chars_format::general, 8) : text;
}

// Columns that UTF-8 text takes on a terminal: one per character.
std::size_t widthOf(const std::string& text) {
  std::size_t width = 0;
  for (char c : text) {
    // Bytes of the form 10xxxxxx continue a character and add nothing, so a two-byte letter counts
    // as one.
    width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return width;
}

// Cuts UTF-8 text to at most width characters, never inside one.
void cutToWidth(std::string* text, std::size_t width) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text->size(); ++i) {
    // The cut falls at the lead byte of the first character too many, so the one before it keeps
    // all its bytes.
    if ((static_cast<unsigned char>((*text)[i]) & 0xC0) != 0x80 && ++count > width) {
      text->resize(i);
      return;
    }
  }
}

// Appends every part to o, with no temporaries in between.
template <typename... Parts>
void add(std::string& o, const Parts&... parts) {
  ((o += parts), ...);
}

const char* yesNo(bool value) {
  return value ? "yes" : "no";
}

// The F value, or the reason it does not exist.
std::string fValue(const Evaluation& e, double value) {
  // The words fill the same 11 columns as the number, so the critical values stay aligned.
  if (e.exactFit) {
    return "  exact fit";
  }
  return fixedWidth(value, 11, 2);
}

}  // namespace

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

const char* remanenceType(const DatLine& line) {
  return line.alternatingField > 0 ? "AARM" : "AIRM";
}

std::string fixedText(double value, int decimals) {
  return fixedWidth(value, 0, decimals);
}

void appendSpecimenBlock(const SpecimenResult& r, std::string* out) {
  const Evaluation& e = r.figures;
  std::string& o = *out;
  std::string where = r.file + " line " + std::to_string(r.line);
  std::string head = "Specimen " + r.data.name;
  const std::string type = remanenceType(r.data);
  // Name and place on the left, the type at column 77.
  std::string first = head + "  (" + where + ")";
  if (widthOf(first) > 74) {
    first = head;
  }
  cutToWidth(&first, 74);
  o += first;
  o.append(76 - widthOf(first), ' ');
  o += type;
  o += '\n';
  if (first == head && widthOf(head) <= 74) {
    std::string placed = "  " + where;
    // The end of the place is kept because the line number is there: 5 characters of lead plus 75
    // make 80.
    if (placed.size() > 80) {
      placed = "  ..." + placed.substr(placed.size() - 75);
    }
    add(o, placed, '\n');
  }
  add(o, "  direct field ", scientific(r.data.directField, 3), " T   alternating field ",
      scientific(r.data.alternatingField, 3), " T\n");
  std::string design = "  design: " + (r.design != nullptr ? r.design->label : std::string("?"));
  if (design.size() > 80) {
    design = design.substr(0, 77) + "...";
  }
  add(o, design, '\n');
  add(o, "  mean remanence ", scientific(e.meanRemanence, 4), " A/m (trace / 3)\n");
  o += "  tensor, trace 1:   s11       s22       s33       s12       s23       s13\n";
  o += "              ";
  for (double v : e.s) {
    o += fixedWidth(v, 10, 6);
  }
  o += '\n';
  o += "  axis       tau      dec     inc\n";
  for (int i = 0; i < 3; ++i) {
    const Axis& a = e.axes[static_cast<std::size_t>(i)];
    add(o, "  V", std::to_string(i + 1), "  ", fixedWidth(a.tau, 10, 6),
        fixedWidth(a.declination, 9, 1), fixedWidth(a.inclination, 8, 1), '\n');
  }
  add(o, "  P ", fixedText(e.p, 4), "   P' ", fixedText(e.pJelinek, 4), "   T ",
      fixedText(e.shape, 4), "   L ", fixedText(e.lineation, 4), "   F ", fixedText(e.foliation, 4),
      '\n');
  add(o, "  sigma ", scientific(e.sigma, 3), "   nf ", std::to_string(e.nf), '\n');
  o += "  Hext tests at 95 %          value   critical   result\n";
  add(o, "    anisotropy     F  ", fValue(e, e.fTest), fixedWidth(e.critical5, 11, 4), "   ",
      (e.anisotropic ? "anisotropic" : "not anisotropic"), '\n');
  add(o, "    t1 against t2  F12", fValue(e, e.f12), fixedWidth(e.critical2, 11, 4), "   ",
      (e.distinct12 ? "t1 > t2" : "t1 = t2"), '\n');
  add(o, "    t2 against t3  F23", fValue(e, e.f23), fixedWidth(e.critical2, 11, 4), "   ",
      (e.distinct23 ? "t2 > t3" : "t2 = t3"), '\n');
  add(o, "  95 % confidence half-angles   E12 ", fixedText(e.e12, 2), "   E23 ",
      fixedText(e.e23, 2), "   E13 ", fixedText(e.e13, 2), " deg\n");
  o += '\n';
}

std::string fileSummary(const std::string& file, const FileCounts& c) {
  const auto counted = [](long n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
  };
  std::string text = file + ": " + counted(c.lines, " line, ", " lines, ") +
                     counted(c.evaluated, " specimen evaluated (", " specimens evaluated (") +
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

// appendCsvRow writes its cells in this order; a column added here needs its cell at the same
// position there.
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
  // The file, the name and the design label are free text and go through csvQuoted. A specimen
  // without a design gets an empty cell there.
  add(o, csvQuoted(r.file), ',', std::to_string(r.line), ',', csvQuoted(r.data.name), ',',
      remanenceType(r.data), ',', cell(r.data.directField), ',', cell(r.data.alternatingField), ',',
      csvQuoted(r.design != nullptr ? r.design->label : std::string()), ',',
      std::to_string(r.data.directions), ',', cell(e.meanRemanence));
  for (double v : e.s) {
    add(o, ',', cell(v));
  }
  add(o, ',', cell(e.sigma), ',', std::to_string(e.nf));
  for (const Axis& a : e.axes) {
    // Angles have a known range and get fixed decimals; tau goes through cell with its eight
    // significant digits.
    add(o, ',', cell(a.tau), ',', cellFixed(a.declination, 2), ',', cellFixed(a.inclination, 2));
  }
  add(o, ',', cell(e.p), ',', cell(e.pJelinek), ',', cell(e.shape), ',', cell(e.lineation), ',',
      cell(e.foliation));
  add(o, ',', cell(e.fTest), ',', cell(e.critical5), ',', yesNo(e.anisotropic), ',', cell(e.f12),
      ',', cell(e.f23), ',', cell(e.critical2), ',', yesNo(e.distinct12), ',', yesNo(e.distinct23));
  add(o, ',', cellFixed(e.e12, 3), ',', cellFixed(e.e23, 3), ',', cellFixed(e.e13, 3), '\n');
}

// The order differs from the CSV: the shape follows lineation and foliation here and precedes them
// there.
std::string magicHeader() {
  return "tab\tspecimens\n"
         "specimen\tsample\taniso_type\taniso_tilt_correction\taniso_s\taniso_s_mean\t"
         "aniso_s_sigma\taniso_s_n_measurements\taniso_s_unit\t"
         "aniso_v1\taniso_v2\taniso_v3\taniso_p\taniso_pp\taniso_l\taniso_f\taniso_t\t"
         "aniso_ftest\taniso_ftest12\taniso_ftest23\taniso_ftest_quality\t"
         "description\tmethod_codes\tsoftware_packages\tcitations\n";
}

// Calls the longer overload below for figures in the specimen's own coordinates. A missing design
// shows as "?" in the description.
void appendMagicRow(const SpecimenResult& r, std::string* out) {
  appendMagicRow(
      r.data.name, r.data.name, r.data.alternatingField > 0, -1, r.figures, r.data.directions,
      magicDescription(r.data.alternatingField > 0, r.data.alternatingField, r.data.directField,
                       r.data.directions, r.design != nullptr ? r.design->label : std::string("?")),
      out);
}

std::string magicDescription(bool aarm, double alternatingField, double directField, int directions,
                             const std::string& designLabel) {
  // The fields have up to four significant digits without trailing zeros, so 0.1 appears as "0.1".
  return std::string(aarm ? "ARM" : "IRM") + " in " +
         charsOf(alternatingField, std::chars_format::general, 4) + " T alternating field, " +
         charsOf(directField, std::chars_format::general, 4) + " T direct field; " +
         std::to_string(directions) + " directions (" + designLabel + ")";
}

void appendMagicAxisCell(const Axis& a, const ConfidenceEllipse& ellipse, std::string* out) {
  // The directions of the ellipse's axes, lower hemisphere as the axes are.
  const auto direction = [](Vec3 v, double* dec, double* inc) {
    if (v[2] < 0) {
      v = {-v[0], -v[1], -v[2]};
    }
    *dec = std::atan2(v[1], v[0]) * 180 / 3.14159265358979323846;
    // atan2 gives -180 to 180. Adding 360 to a tiny negative angle such as -1e-15 rounds to
    // exactly 360, which the next test brings back to 0.
    if (*dec < 0) {
      *dec += 360;
    }
    if (*dec >= 360) {
      *dec -= 360;
    }
    *inc = std::asin(std::clamp(v[2], -1.0, 1.0)) * 180 / 3.14159265358979323846;
  };
  double etaDec = 0;
  double etaInc = 0;
  double zetaDec = 0;
  double zetaInc = 0;
  direction(ellipse.etaToward, &etaDec, &etaInc);
  direction(ellipse.zetaToward, &zetaDec, &zetaInc);
  // Half-angles are capped at 90 degrees. std::min returns its first argument when that is NaN, so
  // a half-angle that does not exist leaves its field empty between the colons.
  add(*out, cellFixed(a.tau, 8), ':', cellFixed(a.declination, 1), ':', cellFixed(a.inclination, 1),
      ":eta/zeta:", cellFixed(etaDec, 1), ':', cellFixed(etaInc, 1), ':',
      cellFixed(std::min(ellipse.eta, 90.0), 2), ':', cellFixed(zetaDec, 1), ':',
      cellFixed(zetaInc, 1), ':', cellFixed(std::min(ellipse.zeta, 90.0), 2));
}

std::string tableNumber(double value) {
  return cell(value);
}

void appendMagicRow(const std::string& specimen, const std::string& sample, bool aarm,
                    int tiltCorrection, const Evaluation& e, int directions,
                    const std::string& description, std::string* out) {
  std::string& o = *out;
  std::string s;
  for (std::size_t k = 0; k < 6; ++k) {
    s += (k == 0 ? "" : ":") + cellFixed(e.s[k], 8);
  }
  add(o, magicCell(specimen), '\t', magicCell(sample), '\t', aarm ? "AARM" : "AIRM", '\t',
      std::to_string(tiltCorrection), '\t', s, '\t', cell(e.meanRemanence), '\t', cell(e.sigma),
      '\t', std::to_string(directions), "\tNormalized by trace");
  const std::array<ConfidenceEllipse, 3> ellipses = hextEllipses(e);
  for (std::size_t i = 0; i < 3; ++i) {
    o += '\t';
    appendMagicAxisCell(e.axes[i], ellipses[i], &o);
  }
  // The quality letter is g when the F test finds anisotropy and b when it does not; the method
  // code follows the same aarm flag as the type column.
  add(o, '\t', cell(e.p), '\t', cell(e.pJelinek), '\t', cell(e.lineation), '\t', cell(e.foliation),
      '\t', cell(e.shape), '\t', cell(e.fTest), '\t', cell(e.f12), '\t', cell(e.f23), '\t',
      (e.anisotropic ? "g" : "b"), '\t', magicCell(description), '\t',
      (aarm ? "LP-AN-ARM" : "LP-AN-IRM"), ":AE-H\tiarmeval ", programVersion, "\tThis study\n");
}

std::string magicCell(const std::string& text) {
  // One cell: no tab or line end.
  std::string out = text;
  // Each control character becomes a blank, so the length does not change. The cast matters: with
  // a signed char the bytes of a UTF-8 letter would be negative, fall below 0x20 and be blanked
  // too.
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = ' ';
    }
  }
  return out;
}

}  // namespace iarmeval
