/*
 * Builds the run's report page by joining strings. Rows of the specimens table are collected
 * first, one addSpecimenRow call per result, in the shared HtmlReport, and htmlPage then wraps
 * them with the settings, messages, group tables and plots, so rows added after that call are not
 * in its page. Plain text passes through htmlText on its way in, while ready markup (the group
 * tables, the rows, the SVG) is inserted as it stands and has to be well-formed already.
 */
#include "iarmeval/html.h"

#include <cmath>
#include <filesystem>

#include "iarmeval/svg.h"

namespace iarmeval {
namespace {

// A4 portrait with 14 mm margins leaves 182 mm: two plots side by side. The
// tables, some twenty columns wide, print on landscape pages.
constexpr const char* styleSheet = R"(
body { font-family: "DejaVu Sans", Verdana, sans-serif; font-size: 10pt; margin: 16px; color: #000; }
h1 { font-size: 16pt; margin: 0 0 4px 0; }
h2 { font-size: 13pt; margin: 18px 0 6px 0; border-bottom: 1px solid #888; }
p.sub { margin: 0 0 10px 0; color: #333; }
table { border-collapse: collapse; margin: 4px 0 8px 0; font-size: 8.5pt; }
th, td { border: 1px solid #bbb; padding: 2px 5px; text-align: right; white-space: nowrap; }
th { background: #eee; }
td.name, th.name { text-align: left; }
tr.fail td { color: #a00; }
table.settings td { text-align: left; white-space: normal; }
table.settings code { word-break: break-all; }
pre { font-size: 8.5pt; white-space: pre-wrap; margin: 2px 0; }
div.plots { display: flex; flex-wrap: wrap; gap: 10px; }
figure { margin: 0; width: 400px; break-inside: avoid; page-break-inside: avoid; }
figure svg { width: 400px; height: auto; display: block; border: 1px solid #ddd; }
figcaption { font-size: 8.5pt; color: #333; margin-top: 2px; }
@page { size: A4 portrait; margin: 14mm; }
@page tables { size: A4 landscape; margin: 12mm; }
@media print {
  body { margin: 0; font-size: 9pt; }
  div.tables { page: tables; }
  h2 { break-after: avoid; page-break-after: avoid; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; page-break-inside: avoid; }
  table { font-size: 7pt; }
  div.plots { gap: 4mm; }
  figure { width: 88mm; }
  figure svg { width: 88mm; }
}
)";

// NaN and infinity become an en dash. It is written as a numeric reference because the page must
// also parse as XML, which does not predefine the HTML name for it.
std::string cellText(double value, int decimals) {
  return std::isfinite(value) ? fixedText(value, decimals) : "&#8211;";
}

// The XML declaration goes: inside a page the svg element stands for itself.
std::string inlineSvg(const std::string& svg) {
  // An XML declaration may stand only at the very start of a document, so it is cut through the
  // end of its line. If no newline follows, npos + 1 wraps to 0 and nothing is erased.
  std::string text = svg;
  if (text.rfind("<?xml", 0) == 0) {
    text.erase(0, text.find('\n') + 1);
  }
  return text;
}

}  // namespace

std::string htmlText(const std::string& text) {
  return xmlEscaped(text);
}

void addSpecimenRow(const SpecimenResult& r, HtmlReport* report) {
  // Past the limit only the count goes on: 2003 specimens give 2000 rows and specimenRowsLeftOut =
  // 3, which htmlPage turns into a note under the table.
  if (report->specimenRowCount >= htmlSpecimenRows) {
    ++report->specimenRowsLeftOut;
    return;
  }
  ++report->specimenRowCount;
  const Evaluation& e = r.figures;
  std::string& o = report->specimenRows;
  o += e.anisotropic ? "<tr>" : "<tr class=\"fail\">";
  o += "<td class=\"name\">" + htmlText(r.data.name) + "</td><td class=\"name\">" +
       htmlText(std::filesystem::path(r.file).filename().string()) + ":" + std::to_string(r.line) +
       "</td><td class=\"name\">" + remanenceType(r.data) + "</td>";
  // Three cells per axis, largest part of the row: 3 name cells, 9 here and 7 below make 19, in
  // the order of the header that htmlPage writes. A column added in one place has to be added in
  // the other.
  for (const Axis& a : e.axes) {
    o += "<td>" + cellText(a.tau, 5) + "</td><td>" + cellText(a.declination, 1) + "</td><td>" +
         cellText(a.inclination, 1) + "</td>";
  }
  // An exact fit shows words in the F column in place of a number.
  o += "<td>" + cellText(e.pJelinek, 4) + "</td><td>" + cellText(e.shape, 3) + "</td><td>" +
       (e.exactFit ? std::string("exact fit") : cellText(e.fTest, 1)) + "</td><td>" +
       (e.anisotropic ? "yes" : "no") + "</td><td>" + cellText(e.e12, 1) + "</td><td>" +
       cellText(e.e23, 1) + "</td><td>" + cellText(e.e13, 1) + "</td></tr>\n";
}

std::string htmlPage(const HtmlReport& r) {
  // The policy blocks every load and admits inline styles only; without the style-src part the
  // style sheet below would be ignored too. The sheet is inserted unescaped, so a "<" or "&" in it
  // would break the page as XML.
  std::string o =
      "<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
      "<meta charset=\"utf-8\"/>\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\"/>\n"
      "<meta name=\"generator\" content=\"iarmeval " +
      std::string(programVersion) +
      "\"/>\n"
      "<title>iarmeval report</title>\n<style>" +
      styleSheet + "</style>\n</head>\n<body>\n";
  o += "<h1>Remanence anisotropy: iarmeval report</h1>\n<p class=\"sub\">iarmeval " +
       std::string(programVersion) + "</p>\n";
  o += "<h2>Run</h2>\n<table class=\"settings\"><tbody>\n<tr><th class=\"name\">command "
       "line</th><td><code>" +
       htmlText(r.commandLine) + "</code></td></tr>\n";
  for (const auto& [name, value] : r.settings) {
    o +=
        "<tr><th class=\"name\">" + htmlText(name) + "</th><td>" + htmlText(value) + "</td></tr>\n";
  }
  o += "</tbody></table>\n";
  for (const std::string& line : r.summaries) {
    o += "<pre>" + htmlText(line) + "</pre>\n";
  }
  if (!r.messages.empty()) {
    o += "<h2>Messages</h2>\n";
    for (const std::string& line : r.messages) {
      o += "<pre>" + htmlText(line) + "</pre>\n";
    }
  }
  // The wide tables print on landscape pages of their own.
  o += "<div class=\"tables\">\n";
  // An empty string means no such table, and then its heading is dropped too. The specimens
  // heading further down is written even when there are no rows.
  if (!r.siteTable.empty()) {
    o += "<h2>Sites</h2>\n" + r.siteTable;
  }
  if (!r.sampleTable.empty()) {
    o += "<h2>Samples</h2>\n" + r.sampleTable;
  }
  o += "<h2>Specimens</h2>\n";
  o += "<p class=\"sub\">Specimen coordinates; principal values normalized to trace 1; F "
       "of Hext's anisotropy test, anisotropic at 95 %; E12, E23, E13 the 95 % confidence "
       "half-angles in degrees. Red: not anisotropic at 95 %.</p>\n";
  o += "<table><thead><tr><th class=\"name\">specimen</th><th class=\"name\">line</th>"
       "<th class=\"name\">type</th><th>t1</th><th>V1 dec</th><th>inc</th><th>t2</th>"
       "<th>V2 dec</th><th>inc</th><th>t3</th><th>V3 dec</th><th>inc</th><th>P'</th>"
       "<th>T</th><th>F</th><th>aniso.</th><th>E12</th><th>E23</th><th>E13</th></tr>"
       "</thead>\n<tbody>\n" +
       r.specimenRows + "</tbody></table>\n";
  if (r.specimenRowsLeftOut > 0) {
    o += "<p class=\"sub\">" +
         counted(r.specimenRowsLeftOut, "more specimen is", "more specimens are") +
         " in the CSV and MagIC tables, not here.</p>\n";
  }
  o += "</div>\n";
  if (!r.figures.empty()) {
    o += "<h2>Plots</h2>\n<div class=\"plots\">\n";
    for (const HtmlFigure& f : r.figures) {
      // The caption is escaped, but the SVG is not, since escaping would show its source text
      // instead of the drawing.
      o += "<figure>\n" + inlineSvg(f.svg) + "<figcaption>" + htmlText(f.caption) +
           "</figcaption>\n</figure>\n";
    }
    o += "</div>\n";
  }
  o += "</body>\n</html>\n";
  return o;
}

}  // namespace iarmeval
