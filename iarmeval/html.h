// The report of a run as one self-contained HTML page (--html FILE): the
// version and options used, the summary of each file, the tables of sites,
// samples and specimens, and the plots as inline SVG. No script, no font or
// style sheet from outside (the page's own policy forbids any fetch), CSS
// inline, laid out to print on A4. The page is also well-formed XML.
#pragma once

#include <string>
#include <vector>

#include "iarmeval/report.h"

namespace iarmeval {

// Specimen rows the page holds at most; the CSV and MagIC tables hold all.
inline constexpr long htmlSpecimenRows = 2000;

struct HtmlFigure {
  std::string caption;
  std::string svg;  // a whole SVG document
};

struct HtmlReport {
  std::string commandLine;
  std::vector<std::pair<std::string, std::string>> settings;  // option, value
  std::vector<std::string> summaries;                         // one line per file
  std::vector<std::string> messages;                          // warnings and errors of the run
  std::string siteTable;                                      // a whole <table>, or empty
  std::string sampleTable;                                    // a whole <table>, or empty
  std::string specimenRows;
  long specimenRowCount = 0;
  long specimenRowsLeftOut = 0;
  std::vector<HtmlFigure> figures;
};

// The row of one specimen in the specimens table (while rows are fewer than
// htmlSpecimenRows; counted as left out after that).
void addSpecimenRow(const SpecimenResult& result, HtmlReport* report);

// The page.
std::string htmlPage(const HtmlReport& report);

// Text for HTML (as for SVG).
std::string htmlText(const std::string& text);

}  // namespace iarmeval
