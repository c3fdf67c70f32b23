// The whole iarmeval program on files: the report, the messages with file and
// line, the exit status, the CSV, MagIC and SVG outputs and the command line.

#include "iarmeval/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "iarmeval/design.h"
#include "platform/version.h"
#include "tests/iarmeval/iarmeval_fixture.h"
#include "tests/iarmeval/magic_check.h"
#include "tests/iarmeval/run_fixture.h"
#include "tests/support/file_size_limit.h"

namespace iarmeval {
namespace {

namespace fs = std::filesystem;
using iarmeval_testing::crlf;
using iarmeval_testing::IarmevalRun;
using iarmeval_testing::Mat3;
using iarmeval_testing::specimenLine;

// A symmetric tensor whose diagonal outweighs its other elements in each row, so its three
// principal values are positive and distinct. Specimens made from it with the scatter flag set are
// reported as anisotropic. Its trace is 2.75 + 2.5 + 2.25 = 7.5, so values normalized by trace are
// about a third each.
const Mat3 simulated = {{{2.75, 0.125, 0.05}, {0.125, 2.5, -0.1}, {0.05, -0.1, 2.25}}};
// Three equal principal values: no direction is preferred, and a shape figure such as T, a ratio
// of differences between logarithms of the principal values, becomes 0/0. The tests use it to
// reach the places where a dash must be printed.
const Mat3 isotropic = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// The layout follows from the number of values, 18 for six directions and 9 for three. The type
// follows from the alternating field: the second line gives it as 000E+00 and is reported as AIRM,
// the first has a field and is AARM.
TEST_F(IarmevalRun, GoodLinesOfBothLayouts) {
  const std::string dat = write(
      "ROCK.DAT", crlf(specimenLine("SIX-1", simulated, builtInDesign(6), true)) +
                      crlf(specimenLine("THREE-1", simulated, builtInDesign(3), true, " 000E+00")));
  EXPECT_EQ(run({dat}), exitOk) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_NE(out_.find("Specimen SIX-1"), std::string::npos) << out_;
  EXPECT_NE(out_.find(dat + " line 1\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("design: built-in, 6 directions +x +y +z x+y y+z z+x"), std::string::npos);
  EXPECT_NE(out_.find("design: built-in, 3 directions +x +y +z"), std::string::npos);
  EXPECT_NE(out_.find("AARM"), std::string::npos);
  EXPECT_NE(out_.find("AIRM"), std::string::npos);
  EXPECT_NE(out_.find(dat + ": 2 lines, 2 specimens evaluated (1 AARM, 1 AIRM, 2 anisotropic"),
            std::string::npos)
      << out_;
  // Lines that show the input path are left out of the 80-column check, because the length of the
  // path is not the report's to choose.
  for (const std::string& line : lines(out_)) {
    if (line.rfind(dat, 0) != 0 && line.find(dat) == std::string::npos) {
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
  expectNoNonNumbers(out_);
}

TEST_F(IarmevalRun, EveryBadLineNamedAndTheOthersEvaluated) {
  const std::string good = specimenLine("GOOD", simulated, builtInDesign(6), true);
  const std::string goodThree = specimenLine("GOOD3", simulated, builtInDesign(3), true);
  // Nine copies of ", 1.0", five characters each. Taking five characters off the end leaves eight
  // values, to which the second case adds a ninth written with the letter O.
  std::string nineOnes;
  for (int i = 0; i < 9; ++i) {
    nineOnes += ", 1.0";
  }
  // Each pair is a line and a part of the message it must give. The first three fail on their
  // text: too few values, a misspelt number, a comma that shifts the fields. The next three read
  // well but give no usable tensor: all zero, a trace of -3, and a smallest principal value of
  // -0.2 beside two of 1. The last is 5000 characters long, above the limit of 4096.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"S, 500E-07, 100E-03, 1.0, 2.0", "2 values after the fields"},
      {"S, 500E-07, 100E-03" + nineOnes.substr(0, nineOnes.size() - 5) + ", 1.O",
       "value 9 \" 1.O\" is not a number"},
      {"AB,C, 500E-07, 100E-03" + nineOnes, "holds a comma"},
      {"ZERO, 500E-07, 100E-03, 0, 0, 0, 0, 0, 0, 0, 0, 0", "ZERO: zero tensor"},
      {"NEG, 500E-07, 100E-03,-1, 0, 0, 0,-1, 0, 0, 0,-1", "NEG: degenerate tensor"},
      {"NOISY, 500E-07, 100E-03, 1, 0, 0, 0, 1, 0, 0, 0,-0.2", "NOISY: smallest principal value"},
      {std::string(5000, '9'), "longer than 4096"},
  };
  std::string data = crlf(good);
  for (const auto& [text, wanted] : bad) {
    data += crlf(text);
  }
  // An empty line and a line of blanks get different warnings, so both are here. For the last
  // line, substr(4) drops the name GOOD and keeps the comma and the fields after it, which gives
  // the same specimen under a name with a blank.
  data += "\r\n" + crlf("   ") + crlf(goodThree) + crlf("ROCK 2" + good.substr(4));
  const std::string dat = write("BAD.DAT", data);
  // One line that cannot be evaluated is enough for this status, even though three specimens of
  // the file are reported.
  EXPECT_EQ(run({dat}), exitNotEvaluated);
  for (std::size_t k = 0; k < bad.size(); ++k) {
    const std::string where = dat + ":" + std::to_string(k + 2) + ": error: ";
    const std::size_t at = err_.find(where);
    ASSERT_NE(at, std::string::npos) << where << "\n" << err_;
    EXPECT_NE(err_.substr(at, err_.find('\n', at) - at).find(bad[k].second), std::string::npos)
        << err_;
  }
  EXPECT_NE(err_.find(dat + ":9: warning: empty line, skipped"), std::string::npos) << err_;
  EXPECT_NE(err_.find(dat + ":10: warning: blank line, skipped"), std::string::npos) << err_;
  EXPECT_NE(err_.find(dat + ":12: warning: the specimen name \"ROCK 2\" holds a blank"),
            std::string::npos)
      << err_;
  EXPECT_NE(out_.find("Specimen GOOD3"), std::string::npos);
  EXPECT_NE(out_.find("Specimen ROCK 2"), std::string::npos);
  // The counts must add up to the lines read: 3 evaluated, 7 not evaluated and 2 blank make 12.
  // The name with a blank counts as evaluated, since it gets a warning and no error.
  EXPECT_NE(out_.find(dat + ": 12 lines, 3 specimens evaluated (3 AARM, 0 AIRM, 3 anisotropic at "
                            "95 %), 7 not evaluated, 2 blank skipped"),
            std::string::npos)
      << out_;
  expectNoNonNumbers(out_);
}

// Both lines end in LF alone. The first is named in a warning, the second must stay silent, and
// the summary gives the full count, so a long file of this kind does not flood the messages.
TEST_F(IarmevalRun, LfOnlyLinesAreReadWithOneWarning) {
  const std::string good = specimenLine("LF", simulated, builtInDesign(6), true);
  const std::string dat = write("LF.DAT", good + "\n" + good + "\n");
  EXPECT_EQ(run({dat}), exitOk) << err_;
  EXPECT_NE(err_.find(dat + ":1: warning: line ended by LF alone"), std::string::npos) << err_;
  EXPECT_EQ(err_.find(dat + ":2:"), std::string::npos) << err_;
  EXPECT_NE(out_.find("2 specimens evaluated"), std::string::npos);
  EXPECT_NE(out_.find("2 ended by LF alone"), std::string::npos) << out_;
}

// A last line without its line end may be whole or cut short. If all its values can be read it is
// evaluated with a warning, and the status stays exitOk.
TEST_F(IarmevalRun, LastLineWithoutLineEnd) {
  const std::string good = specimenLine("CUT", simulated, builtInDesign(3), true);
  const std::string dat = write("CUT.DAT", crlf(good) + good);
  EXPECT_EQ(run({dat}), exitOk) << err_;
  EXPECT_NE(err_.find(dat + ":2: warning: the last line has no CR LF"), std::string::npos) << err_;
  EXPECT_NE(out_.find("2 specimens evaluated"), std::string::npos);
  // Cut inside a value list: the line is refused, not guessed.
  const std::string cut = write("CUT2.DAT", crlf(good) + good.substr(0, good.size() - 12));
  // Twelve characters are enough to take the ninth value away together with its comma, which
  // leaves 8. A shorter cut could leave a number in ninth place, and such a line is accepted with
  // a wrong last value.
  EXPECT_EQ(run({cut}), exitNotEvaluated);
  EXPECT_NE(err_.find(cut + ":2: error: 8 values"), std::string::npos) << err_;
}

// Values without scatter fit the tensor exactly, so the residual is zero and any figure divided by
// it has no value. With the isotropic tensor the differences between principal values vanish too.
// Each output has to show these figures as missing and not as nan or inf.
TEST_F(IarmevalRun, ExactFitAndIsotropicPrintNoNonNumbers) {
  const std::string dat =
      write("ISO.DAT", crlf(specimenLine("ISO", isotropic, builtInDesign(6), false)) +
                           crlf(specimenLine("ISO3", isotropic, builtInDesign(3), false)));
  const std::string csv = path("iso.csv");
  EXPECT_EQ(run({dat, "--csv", csv, "--magic", path("magic"), "--svg", path("svg")}), exitOk)
      << err_;
  EXPECT_NE(out_.find("exact fit"), std::string::npos) << out_;
  EXPECT_NE(out_.find("not anisotropic"), std::string::npos) << out_;
  // The dash stands where T would have its number; the blanks around it are part of the check, so
  // the column keeps its width.
  EXPECT_NE(out_.find("   T -   "), std::string::npos) << out_;
  expectNoNonNumbers(out_);
  expectNoNonNumbers(read(csv));
  expectNoNonNumbers(read(path("magic/specimens.txt")));
  // ISO.svg is the net of the specimen ISO, while ISO-pt.svg takes its name from the file ISO.DAT.
  expectNoNonNumbers(read(path("svg/ISO.svg")));
  expectNoNonNumbers(read(path("svg/ISO-pt.svg")));
}

TEST_F(IarmevalRun, MissingFileAndTheNextOneStillRead) {
  const std::string dat =
      write("OK.DAT", crlf(specimenLine("OK", simulated, builtInDesign(6), true)));
  // The good file stands between a missing one and a directory. Both bad arguments must be named
  // and the good one evaluated, so a failure sets the exit status without ending the loop over the
  // files.
  EXPECT_EQ(run({path("NONE.DAT"), dat, dir_.string()}), exitNotEvaluated);
  EXPECT_NE(err_.find(path("NONE.DAT") + ": error: no such file"), std::string::npos) << err_;
  EXPECT_NE(err_.find(dir_.string() + ": error: a directory"), std::string::npos) << err_;
  EXPECT_NE(out_.find("Specimen OK"), std::string::npos);
}

// A device in place of a .DAT file (here a link to /dev/null, which would read
// as an empty file) is refused by name, and the next file is still read. A FIFO
// and /dev/zero are tried on the real program (tests/e2e/bad_start_test.sh).
TEST_F(IarmevalRun, DeviceInPlaceOfAFileIsRefused) {
  const std::string dat =
      write("OK.DAT", crlf(specimenLine("OK", simulated, builtInDesign(6), true)));
  fs::create_symlink("/dev/null", path("NULL.DAT"));
  // Read as an empty file, the device would end in exitOk with a warning, as in
  // EmptyFileIsAWarning. The status here shows that the kind of file is looked at before its
  // content.
  EXPECT_EQ(run({path("NULL.DAT"), dat}), exitNotEvaluated);
  EXPECT_NE(err_.find(path("NULL.DAT") + ": error: not a regular file"), std::string::npos) << err_;
  EXPECT_NE(out_.find("Specimen OK"), std::string::npos) << out_;
}

// An empty file has no line that failed, so the status stays exitOk. The warning carries no line
// number, and the summary is printed with zeros.
TEST_F(IarmevalRun, EmptyFileIsAWarning) {
  const std::string dat = write("EMPTY.DAT", "");
  EXPECT_EQ(run({dat}), exitOk);
  EXPECT_NE(err_.find(dat + ": warning: the file is empty"), std::string::npos) << err_;
  EXPECT_NE(out_.find(dat + ": 0 lines, 0 specimens evaluated"), std::string::npos) << out_;
}

// Help and version succeed and write to the output; a command line that is refused writes to the
// messages alone and ends in exitUsage.
TEST_F(IarmevalRun, CommandLine) {
  EXPECT_EQ(run({"--help"}), exitOk);
  for (const char* option : {"--design", "--csv", "--magic", "--svg", "--quiet", "--help"}) {
    EXPECT_NE(out_.find(option), std::string::npos) << option;
  }
  for (const std::string& line : lines(out_)) {
    EXPECT_LE(line.size(), 80u) << line;
  }
  EXPECT_EQ(run({"--version"}), exitOk);
  // The whole output is compared, which also shows that out_ holds the last run and not the help
  // text of the run before.
  EXPECT_EQ(out_, platform::versionText("iarmeval"));

  // One refused command line and a part of the message it must give.
  struct Refused {
    std::vector<std::string> args;
    const char* wanted;
  };
  // The option --csvfile=a begins like --csv and must still be unknown, so names are compared
  // whole and not by their beginning. A value can be missing in two ways, with nothing after the
  // option or with nothing after the equals sign, and both give the same message.
  const Refused refused[] = {
      {{}, "iarmeval: no .DAT file given"},
      {{"--bogus", "A.DAT"}, "iarmeval: unknown option --bogus"},
      {{"-x", "A.DAT"}, "iarmeval: unknown option -x"},
      {{"--csvfile=a", "A.DAT"}, "unknown option --csvfile=a"},
      {{"A.DAT", "--csv"}, "iarmeval: --csv wants a value"},
      {{"--svg=", "A.DAT"}, "iarmeval: --svg wants a value"},
      {{"--magic"}, "--magic wants a value"},
  };
  for (const Refused& c : refused) {
    // The status is exitUsage and not exitNotEvaluated although some of these lines name A.DAT:
    // the command line is judged before any file is opened.
    EXPECT_EQ(run(c.args), exitUsage) << c.wanted;
    EXPECT_NE(err_.find(c.wanted), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
  }
  // After "--" a name that starts with '-' is a file.
  EXPECT_EQ(run({"--", "-odd.DAT"}), exitNotEvaluated);
  // The run fails because there is no such file, which shows that the name was taken as a file and
  // not refused as an unknown option.
  EXPECT_NE(err_.find("-odd.DAT: error: no such file"), std::string::npos) << err_;
}

// With -q the block for each specimen is left out, and one file gives one line.
TEST_F(IarmevalRun, QuietGivesSummaryOnly) {
  const std::string dat =
      write("Q.DAT", crlf(specimenLine("Q", simulated, builtInDesign(6), true)));
  EXPECT_EQ(run({"-q", dat}), exitOk);
  EXPECT_EQ(lines(out_).size(), 1u) << out_;
}

TEST_F(IarmevalRun, CsvHasEveryFigure) {
  const std::string dat =
      write("C.DAT", crlf(specimenLine("C1", simulated, builtInDesign(6), true)) + crlf("BAD, 1") +
                         crlf(specimenLine("C2", simulated, builtInDesign(3), false, " 000E+00")));
  const std::string csv = path("out.csv");
  // Here the value is joined to the option by an equals sign; other tests give it as the next
  // argument. Both forms are accepted.
  EXPECT_EQ(run({"--csv=" + csv, dat}), exitNotEvaluated);
  const std::vector<std::string> rows = lines(read(csv));
  // The header and one row for each of the two specimens evaluated.
  ASSERT_EQ(rows.size(), 3u) << read(csv);
  // Cells split at commas outside double quotes.
  const auto columns = [](const std::string& row) {
    // Starting with one empty cell makes the number of cells the number of separating commas plus
    // one, so empty cells at the end are kept. For example a,"b,c", gives the three cells a, then
    // b,c and an empty one.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (char c : row) {
      if (c == '"') {
        // The quote itself is dropped and only switches the state, so a comma between quotes stays
        // in its cell.
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        cells.emplace_back();
      } else {
        cells.back() += c;
      }
    }
    return cells;
  };
  const std::vector<std::string> header = columns(rows[0]);
  // The names are looked up without regard to their order, so this list does not fix the order of
  // the columns; the numbered cells below do that for the first four.
  for (const char* name :
       {"specimen", "type",    "mean_remanence_Am", "s11",     "s13",   "sigma", "t1",     "v1_dec",
        "v3_inc",   "P",       "P_prime",           "T",       "L",     "F",     "F_test", "F12",
        "F23",      "E12_deg", "E23_deg",           "E13_deg", "design"}) {
    EXPECT_NE(std::find(header.begin(), header.end(), name), header.end()) << name;
  }
  const std::vector<std::string> first = columns(rows[1]);
  ASSERT_EQ(first.size(), header.size()) << rows[1];
  // With scatter in the values each figure can be worked out, so an empty cell here would mean a
  // column that was not filled.
  for (std::size_t k = 0; k < first.size(); ++k) {
    EXPECT_NE(first[k], "") << header[k] << " of a measured specimen";
  }
  EXPECT_EQ(first[2], "C1");
  EXPECT_EQ(first[3], "AARM");
  EXPECT_EQ(first[1], "1");
  const std::vector<std::string> second = columns(rows[2]);
  ASSERT_EQ(second.size(), header.size()) << rows[2];
  EXPECT_EQ(second[1], "3");
  EXPECT_EQ(second[3], "AIRM");
  // An exact fit has no F values: empty cells.
  const auto at = [&](const char* name) {
    // The name must be in the header; for a missing one the result would be the index one past the
    // last cell.
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  EXPECT_EQ(second[at("F_test")], "");
  EXPECT_NE(first[at("F_test")], "");
  // The table is written under another name first, and after a good run no such piece may be left
  // beside it.
  EXPECT_FALSE(fs::exists(csv + ".part"));
}

// The output directory is given two levels deep, and the run creates it. The table has four rows:
// a line that names it, the column names, and one row for each specimen.
TEST_F(IarmevalRun, MagicSpecimensTable) {
  const std::string dat =
      write("M.DAT", crlf(specimenLine("M-1", simulated, builtInDesign(6), true)) +
                         crlf(specimenLine("M-2", simulated, builtInDesign(3), true, " 000E+00")));
  EXPECT_EQ(run({dat, "--magic", path("magic/new")}), exitOk) << err_;
  const std::vector<std::string> rows = lines(read(path("magic/new/specimens.txt")));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "tab\tspecimens");
  // Splits at tabs. An empty cell between two tabs is kept, but std::getline gives no cell after a
  // tab that ends the row, so the size check below also asks for a filled last column.
  const auto cells = [](const std::string& row) {
    std::vector<std::string> all;
    std::stringstream in(row);
    for (std::string cell; std::getline(in, cell, '\t');) {
      all.push_back(cell);
    }
    return all;
  };
  const std::vector<std::string> header = cells(rows[1]);
  // Finds a cell by its column name. An unknown name is recorded as a failure and gives an empty
  // string, so the test goes on without reading outside the row.
  const auto column = [&](const std::vector<std::string>& row, const char* name) {
    const auto it = std::find(header.begin(), header.end(), name);
    EXPECT_NE(it, header.end()) << name;
    return it == header.end() ? std::string() : row[static_cast<std::size_t>(it - header.begin())];
  };
  const std::vector<std::string> six = cells(rows[2]);
  ASSERT_EQ(six.size(), header.size());
  EXPECT_EQ(column(six, "specimen"), "M-1");
  EXPECT_EQ(column(six, "aniso_type"), "AARM");
  EXPECT_EQ(column(six, "aniso_tilt_correction"), "-1");
  EXPECT_EQ(column(six, "aniso_s_n_measurements"), "6");
  EXPECT_EQ(column(six, "aniso_s_unit"), "Normalized by trace");
  EXPECT_EQ(column(six, "aniso_ftest_quality"), "g");
  // The middle code follows the type: ARM for the line with an alternating field, IRM for the one
  // without, as the second row shows further down.
  EXPECT_EQ(column(six, "method_codes"), "LP-AN-ARM:AE-H");
  EXPECT_EQ(column(six, "software_packages"), "iarmeval " + std::string(platform::suiteVersion()));
  // aniso_s: six elements of trace 1.
  std::vector<double> s;
  std::stringstream elements(column(six, "aniso_s"));
  for (std::string e; std::getline(elements, e, ':');) {
    s.push_back(std::stod(e));
  }
  ASSERT_EQ(s.size(), 6u);
  // The first three elements are the diagonal. For the simulated tensor without scatter they are
  // 2.75, 2.5 and 2.25 over 7.5, which add up to 1; the tolerance leaves room for the digits lost
  // in printing.
  EXPECT_NEAR(s[0] + s[1] + s[2], 1.0, 1e-7);
  // aniso_v1: tau:dec:inc, then the ellipse type and its two semi-axes, each
  // as declination:inclination:semi-angle.
  const std::string v1 = column(six, "aniso_v1");
  EXPECT_NE(v1.find(":eta/zeta:"), std::string::npos) << v1;
  std::vector<std::string> parts;
  std::stringstream v1parts(v1);
  for (std::string part; std::getline(v1parts, part, ':');) {
    parts.push_back(part);
  }
  // Ten parts: tau, declination and inclination at 0 to 2, the ellipse type at 3, the eta axis at
  // 4 to 6 and the zeta axis at 7 to 9. The indices below depend on this, so the size is asserted
  // first.
  ASSERT_EQ(parts.size(), 10u) << v1;
  // The eta axis is V2, perpendicular to V1, and its semi-angle is E12.
  const auto unit = [](const std::string& dec, const std::string& inc) {
    return unitVector(std::stod(dec), std::stod(inc));
  };
  const Vec3 axis1 = unit(parts[1], parts[2]);
  const Vec3 eta = unit(parts[4], parts[5]);
  // The product of two unit vectors is the cosine of the angle between them. The angles come from
  // rounded text, so 0.01 is allowed, about 0.6 degrees away from a right angle.
  EXPECT_NEAR(axis1[0] * eta[0] + axis1[1] * eta[1] + axis1[2] * eta[2], 0, 0.01);
  const double e12 = std::stod(parts[6]);
  EXPECT_GT(e12, 0);
  EXPECT_LT(e12, 90);
  for (const char* name :
       {"aniso_s_mean", "aniso_s_sigma", "aniso_v2", "aniso_v3", "aniso_ftest", "aniso_ftest12",
        "aniso_ftest23", "aniso_p", "aniso_pp", "aniso_t", "aniso_l", "aniso_f"}) {
    EXPECT_NE(column(six, name), "") << name;
  }
  const std::vector<std::string> three = cells(rows[3]);
  EXPECT_EQ(column(three, "aniso_type"), "AIRM");
  EXPECT_EQ(column(three, "method_codes"), "LP-AN-IRM:AE-H");
  EXPECT_EQ(column(three, "aniso_s_n_measurements"), "3");
}

// A name in the DOS code page (0x81 is u with diaeresis there) is UTF-8 in
// every output; a message shows the byte as it is in the file.
TEST_F(IarmevalRun, DosNamesAreUtf8InEveryOutput) {
  const std::string dos = "M\x81LLER-1";
  const std::string utf8 = "M\xC3\xBCLLER-1";
  // The second literal is split after \x9A because B and E are hexadecimal digits and would be
  // read as part of the escape. The third line takes everything from the first comma on from
  // specimenLine with an empty name.
  const std::string dat =
      write("DOS.DAT", crlf(specimenLine(dos, simulated, builtInDesign(6), true)) +
                           crlf("\x9A"
                                "BER, 500E-07, 100E-03, 0, 0, 0, 0, 0, 0, 0, 0, 0") +
                           crlf("N\xE1ME X" + specimenLine("", simulated, builtInDesign(3), true)));
  EXPECT_EQ(run({dat, "--csv", path("out.csv"), "--magic", path("magic"), "--svg", path("svg")}),
            exitNotEvaluated);
  EXPECT_NE(err_.find(dat + ":2: error: \\x9ABER: zero tensor"), std::string::npos) << err_;
  EXPECT_NE(err_.find(dat + ":3: warning: the specimen name \"N\\xE1ME X\" holds a blank"),
            std::string::npos)
      << err_;
  for (char c : err_) {
    // Without the cast a byte above 0x7F would be negative where char is signed, and would pass
    // the comparison.
    EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "messages hold only ASCII";
  }
  EXPECT_NE(out_.find("Specimen " + utf8 + " "), std::string::npos) << out_;
  EXPECT_NE(out_.find("Specimen N\xC3\x9FME X"), std::string::npos) << out_;
  // The block keeps its columns: the type ends at column 80 counted in characters.
  const std::string head = out_.substr(0, out_.find('\n'));
  EXPECT_EQ(head.size(), 80u + 1u) << head;  // one two-byte character
  // The order matters: the checks below take the CSV as outputs[1] and the MagIC table as
  // outputs[2].
  std::vector<std::string> outputs = {out_, read(path("out.csv")),
                                      read(path("magic/specimens.txt")),
                                      read(path("svg/DOS-net.svg")), read(path("svg/DOS-pt.svg"))};
  // Adds every picture in the directory, so the nets of the specimens are checked as well as the
  // two file pictures.
  for (const auto& entry : fs::directory_iterator(path("svg"))) {
    outputs.push_back(read(entry.path().string()));
  }
  for (const std::string& text : outputs) {
    EXPECT_TRUE(magic_check::validUtf8(text)) << text.substr(0, 200);
  }
  EXPECT_NE(outputs[1].find(utf8), std::string::npos);
  EXPECT_NE(outputs[2].find(utf8 + "\t" + utf8 + "\tAARM"), std::string::npos) << outputs[2];
  // The one DOS byte becomes one underscore in the file name, not two for the two bytes of its
  // UTF-8 form. The name inside the picture stays whole.
  EXPECT_TRUE(fs::exists(path("svg/M_LLER-1.svg")));
  EXPECT_NE(read(path("svg/M_LLER-1.svg")).find(utf8), std::string::npos);
}

// 10^6 specimens must not mean 10^6 pictures: the nets of the first N only,
// one warning for the rest, the file pictures with every specimen.
TEST_F(IarmevalRun, SpecimenNetsAreBounded) {
  std::string data;
  for (int k = 1; k <= 5; ++k) {
    data += crlf(specimenLine("B" + std::to_string(k), simulated, builtInDesign(6), true));
  }
  const std::string dat = write("MANY.DAT", data);
  // With a bound of 2 the first two specimens in file order get a net and 5 - 2 = 3 are counted in
  // the warning. The status stays exitOk, since leaving out pictures is no failure.
  EXPECT_EQ(run({dat, "--svg", path("svg"), "--specimen-plots", "2"}), exitOk) << err_;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path("svg"))) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B1.svg", "B2.svg", "MANY-net.svg", "MANY-pt.svg"}));
  // The whole text is compared, so a second warning for the remaining specimens would fail here.
  EXPECT_EQ(err_,
            "iarmeval: warning: 3 specimens have no net of their own: the first 2 have one "
            "(--specimen-plots N to change); the file pictures hold them all\n");
  EXPECT_NE(read(path("svg/MANY-net.svg")).find("5 specimens"), std::string::npos);

  // The pictures of the first run have to go, or B5.svg could not be told from a file left behind.
  fs::remove_all(path("svg"));
  EXPECT_EQ(run({dat, "--svg", path("svg")}), exitOk) << err_;
  EXPECT_EQ(err_, "") << "5 is below the default bound of " << defaultSpecimenPlots;
  EXPECT_TRUE(fs::exists(path("svg/B5.svg")));
  // The bound has to be a whole number that is not negative. An empty argument is refused like a
  // word, and all of these are errors of the command line.
  for (const char* bad : {"-1", "x", "2.5", ""}) {
    EXPECT_EQ(run({dat, "--specimen-plots", bad}), exitUsage) << bad;
    EXPECT_NE(err_.find("--specimen-plots wants"), std::string::npos) << err_;
  }
}

TEST_F(IarmevalRun, ValueOutOfRangeIsSaidSo) {
  const std::string good = specimenLine("R", simulated, builtInDesign(3), true);
  // The first comma of the good line is at index 1, after the name R. The search from 2 finds the
  // second comma and the next search the third, so the substring starts at the nine values and the
  // new text replaces the name and both fields. The second line replaces the ninth value instead.
  const std::string dat = write(
      "RANGE.DAT", crlf("R, 1e31, 100E-03" + good.substr(good.find(',', good.find(',', 2) + 1))) +
                       crlf(good.substr(0, good.rfind(',')) + ", -1E+31"));
  EXPECT_EQ(run({dat}), exitNotEvaluated);
  EXPECT_NE(err_.find(dat + ":1: error: the direct field \" 1e31\" is out of range"),
            std::string::npos)
      << err_;
  EXPECT_NE(err_.find(dat + ":2: error: value 9 \" -1E+31\" is out of range"), std::string::npos)
      << err_;
  // The numbers are written correctly, so calling them misspelt would send the user looking for
  // the wrong fault.
  EXPECT_EQ(err_.find("not a number"), std::string::npos) << err_;
}

// The name - reads the data passed as standard input. Reports and messages call it "standard
// input", while the file pictures use "stdin" as their stem. The second line has a name and both
// fields but no values, so its count is 0.
TEST_F(IarmevalRun, DashReadsStandardInput) {
  const std::string data =
      crlf(specimenLine("IN-1", simulated, builtInDesign(6), true)) + crlf("IN-2, 1, 2");
  EXPECT_EQ(run({"-", "--svg", path("svg")}, data), exitNotEvaluated);
  EXPECT_NE(out_.find("Specimen IN-1  (standard input line 1)"), std::string::npos) << out_;
  EXPECT_NE(err_.find("standard input:2: error: 0 values after the fields"), std::string::npos)
      << err_;
  EXPECT_NE(out_.find("standard input: 2 lines, 1 specimen evaluated"), std::string::npos) << out_;
  EXPECT_TRUE(fs::exists(path("svg/stdin-net.svg")));
  EXPECT_TRUE(fs::exists(path("svg/IN-1.svg")));
}

// An output directory that cannot be made says why, in the system's words.
TEST_F(IarmevalRun, DirectoryThatCannotBeMadeSaysWhy) {
  const std::string dat =
      write("W.DAT", crlf(specimenLine("W", simulated, builtInDesign(6), true)));
  // A plain file standing where the first two cases need a directory.
  write("plain", "x");
  struct Case {
    std::string option;
    std::string dir;
    std::string why;
  };
  // Three different causes: a parent that is a plain file, a target that is itself a plain file,
  // and a place where the system allows no directory. For the parent the message names the part of
  // the path that failed, not the whole path.
  const Case cases[] = {
      {"--svg", path("plain/svg"), "cannot create " + path("plain") + ": File exists"},
      {"--magic", path("plain"), "cannot create the directory: a file of that name is there"},
      {"--svg", "/proc/nope", "cannot create the directory: No such file or directory"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({dat, c.option, c.dir}), exitNotEvaluated) << c.dir;
    // The whole text is compared, and the output has to be empty although W.DAT is good: the
    // directories are made before any specimen is reported.
    EXPECT_EQ(err_, "iarmeval: " + c.option + " " + c.dir + ": " + c.why + "\n");
    EXPECT_EQ(out_, "");
  }
}

TEST_F(IarmevalRun, SvgPictures) {
  // Both specimens are called P/1. The slash would split the path and becomes an underscore; the
  // second picture would then overwrite the first, so it gets the file's stem and its line number,
  // P_1-PLOT-2.svg.
  const std::string dat =
      write("PLOT.DAT", crlf(specimenLine("P/1", simulated, builtInDesign(6), true)) +
                            crlf(specimenLine("P/1", simulated, builtInDesign(3), true)));
  EXPECT_EQ(run({dat, "--svg", path("svg")}), exitOk) << err_;
  for (const char* name : {"P_1.svg", "P_1-PLOT-2.svg", "PLOT-net.svg", "PLOT-pt.svg"}) {
    const std::string svg = read(path(std::string("svg/") + name));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << name;
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos) << name;
    // The closing tag and its newline are seven characters; finding them at the very end shows
    // that the file was written to its end.
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n") << name;
  }
  const std::string one = read(path("svg/P_1.svg"));
  // V1 a square, V2 a triangle, V3 a circle, and an ellipse about each.
  EXPECT_NE(one.find("<rect x="), std::string::npos);
  EXPECT_NE(one.find("<circle cx="), std::string::npos);
  // In SVG path data Z closes an outline, so at least one closed curve has been drawn.
  EXPECT_GE(std::count(one.begin(), one.end(), 'Z'), 1);
  const std::string net = read(path("svg/PLOT-net.svg"));
  EXPECT_NE(net.find("2 specimens"), std::string::npos);
  const std::string pt = read(path("svg/PLOT-pt.svg"));
  std::size_t points = 0;
  // Counts the markers of this radius, moving one character on after each find. There is one for
  // each specimen.
  for (std::size_t at = pt.find("r=\"3.5\""); at != std::string::npos;
       at = pt.find("r=\"3.5\"", at + 1)) {
    ++points;
  }
  EXPECT_EQ(points, 2u);
}

// A disk that takes no more (a file-size limit stands for it) leaves the pictures
// of the run before as they were: none empty or cut, no piece beside them.
TEST_F(IarmevalRun, FullDiskLeavesTheEarlierPicturesWhole) {
  const std::string dat =
      write("PLOT.DAT", crlf(specimenLine("P/1", simulated, builtInDesign(6), true)));
  // This run makes the pictures that have to survive; without them the checks below would compare
  // nothing, hence the assertion.
  ASSERT_EQ(run({dat, "--svg", path("svg")}), exitOk) << err_;
  const char* names[] = {"P_1.svg", "PLOT-net.svg", "PLOT-pt.svg"};
  std::vector<std::string> before;
  for (const char* name : names) {
    before.push_back(read(path(std::string("svg/") + name)));
  }
  int status = 0;
  {
    // The limit of 100 bytes is smaller than any picture. Its block ends before the checks, and
    // status is declared outside so that it can be read after the limit object is gone.
    const testing_support::FileSizeLimit full(100);
    status = run({dat, "--svg", path("svg")});
  }
  EXPECT_EQ(status, exitNotEvaluated);
  EXPECT_NE(err_.find("P_1.svg not written: "), std::string::npos) << err_;
  // "File too large" is the system's text for a write beyond the file-size limit. A disk that is
  // really full would give another text, but the earlier file has to be kept in the same way.
  EXPECT_NE(err_.find("File too large; the earlier file is kept"), std::string::npos) << err_;
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(read(path(std::string("svg/") + names[i])), before[i]) << names[i];
  }
  // A temporary piece left behind would show by its extension.
  for (const auto& entry : fs::directory_iterator(path("svg"))) {
    EXPECT_EQ(entry.path().extension(), ".svg") << entry.path();
  }
}

TEST_F(IarmevalRun, DesignFile) {
  // Three directions, each a declination and an inclination in degrees, after a comment line that
  // the reader skips.
  const std::string design = write("lab.design", "# turned\n90 0\n180 0\n0 90\n");
  DesignSet set;
  std::string err;
  ASSERT_TRUE(readDesignFile(design, &set, &err)) << err;
  // The first line is simulated with the directions of the design file, the second with the
  // built-in six. The file holds three directions, so it replaces the built-in design for lines of
  // 9 values and leaves lines of 18 as they were.
  const std::string dat =
      write("D.DAT", crlf(specimenLine("D", simulated, set.three, true)) +
                         crlf(specimenLine("E", simulated, builtInDesign(6), true)));
  EXPECT_EQ(run({"--design", design, dat}), exitOk) << err_;
  EXPECT_NE(out_.find("design: " + design + ", 3 directions"), std::string::npos) << out_;
  EXPECT_NE(out_.find("design: built-in, 6 directions"), std::string::npos) << out_;

  EXPECT_EQ(run({"--design", path("none.design"), dat}), exitNotEvaluated);
  EXPECT_NE(err_.find(path("none.design") + ": no such file"), std::string::npos) << err_;
  // Without its design no line can be evaluated rightly, so the run ends before the data are
  // reported.
  EXPECT_EQ(out_, "");
  const std::string bad = write("bad.design", "0 0\n90 x\n0 90\n");
  EXPECT_EQ(run({"--design", bad, dat}), exitNotEvaluated);
  EXPECT_NE(err_.find(bad + ":2: wanted a declination"), std::string::npos) << err_;
}

// A plain file is used as a directory for both outputs. The CSV fails when its temporary file is
// to be created, the pictures when their directory is to be made, so the system gives two
// different reasons.
TEST_F(IarmevalRun, UnwritableOutputsFail) {
  const std::string dat =
      write("W.DAT", crlf(specimenLine("W", simulated, builtInDesign(6), true)));
  write("plain", "x");
  EXPECT_EQ(run({dat, "--csv", path("plain/out.csv")}), exitNotEvaluated);
  EXPECT_NE(err_.find("out.csv not written: Cannot create a temporary file for " +
                      path("plain/out.csv") + ": Not a directory"),
            std::string::npos)
      << err_;
  EXPECT_EQ(run({dat, "--svg", path("plain/svg")}), exitNotEvaluated);
  EXPECT_NE(err_.find("cannot create " + path("plain") + ": File exists"), std::string::npos)
      << err_;
}

}  // namespace
}  // namespace iarmeval
