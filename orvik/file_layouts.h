// Constants of the data files that ORVIK writes: the standard data file (.VX3), its
// text companion (.TXT), the IARM data file (.DAT) and the recovery file IARM6.TMP.
// The layouts are read by the evaluation programs and are fixed; docs/formats.md
// describes each one field by field. Every line ends with carriage return and line
// feed, and every number is made by a picture format of picture/picture.h.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvik {

inline constexpr std::string_view kLineEnd = "\r\n";

// --- The data-file set
inline constexpr std::string_view kDataFileExtension = ".VX3";
inline constexpr std::string_view kTextFileExtension = ".TXT";
inline constexpr std::string_view kIarmFileExtension = ".DAT";
inline constexpr std::size_t kMaxBaseNameLength = 8;
// The file the write test of drives A and B creates and deletes.
inline constexpr std::string_view kWriteTestName = "write.dis";

// --- .VX3: fixed records of 80 characters and CR LF, numbered from 1, no header.
inline constexpr std::size_t kRecordSize = 82;
inline constexpr std::size_t kRecordNameSize = 10;
// Records 1..kRecordLimit all filled: the file is refused at opening.
inline constexpr int kRecordLimit = 1000;
// A file that long holds the last record and a partial one at most.
inline constexpr std::size_t kDataFileMaxBytes = (kRecordLimit + 1) * kRecordSize;
inline constexpr std::string_view kRecordNamePicture = "\\        \\";  // bytes 1-10
inline constexpr std::string_view kRecordLabelPicture = "\\      \\";   // bytes 11-18
inline constexpr std::string_view kRecordMeanPicture = "###.##";        // 19-24, 25-30, 31-36
// Exponent (37-40) and the six orientation angles (41-64), always 0.
inline constexpr std::string_view kRecordIntegerPicture = "####";
inline constexpr std::string_view kRecordParameterPicture = "###";   // P1..P4, 65-76
inline constexpr std::string_view kRecordPrecisionPicture = "####";  // 77-80
// The largest precision (per cent) that fits its four characters.
inline constexpr float kRecordPrecisionCap = 9999.0f;

// --- .TXT: one block per saved step.
// A block per record of a full .VX3, each of a few hundred characters, with room.
inline constexpr std::size_t kTextFileMaxBytes = 16 * 1024 * 1024;
inline constexpr char kTextBlockMark = '\x01';
inline constexpr std::string_view kTextRule = "-------------------------------------------";
inline constexpr int kTextDateColumn = 34;
inline constexpr int kTextModulusUnitColumn = 22;
inline constexpr std::string_view kTextAlternatingPicture =
    "Alternating Field [mT]                  ###";
inline constexpr std::string_view kTextDirectPicture =
    "Direct Field      [uT]                #####";
inline constexpr std::string_view kTextExponentPicture = "E+#";
inline constexpr std::string_view kTextColumnHeads = "   M(x)       M(y)       M(z)";
inline constexpr std::string_view kPositionXZPicture = "#     ######.##             ######.##";
inline constexpr std::string_view kPositionYZPicture = "#                ######.##  ######.##";
inline constexpr std::string_view kPositionXYPicture = "#     ######.##  ######.##           ";
inline constexpr std::string_view kTextMeanPicture = "MEAN   #####.##   #####.##   #####.## ";
inline constexpr std::string_view kTextModulusLabel = "Modulus   ";
inline constexpr std::string_view kTextPrecisionLabel = "A/m   Precision";
inline constexpr std::string_view kTextPrecisionPicture = "###.#";
inline constexpr std::string_view kTextDirectionHeads = "                     DECL        INCL";
inline constexpr std::string_view kTextDirectionPicture = "SPEC. S.             ####        ####";

// --- IARM6.TMP: the IARM table of the unfinished specimen, in the current directory.
inline constexpr std::string_view kIarmTempName = "IARM6.TMP";
// A damaged IARM6.TMP is kept under this name (or IARM6.B01 .. IARM6.B99).
inline constexpr std::string_view kIarmDamagedName = "IARM6.BAD";
inline constexpr int kIarmRows = 12;
inline constexpr std::string_view kIarmFieldPicture = "######";       // line 2, twice
inline constexpr std::string_view kIarmRowPicture = "##  ";           // row number
inline constexpr std::string_view kIarmValuePicture = "###.##^^^^ ";  // x, y, z, modulus
inline constexpr std::string_view kIarmAnglePicture = "#####";        // declination, inclination
inline constexpr std::size_t kIarmRowLineLength = 58;
inline constexpr int kIarmLineCount = 3 + kIarmRows;
// Fifteen lines of 60 characters at most; a larger file is no IARM table.
inline constexpr std::size_t kIarmTempMaxBytes = 16 * 1024;

// --- .DAT: one line per finished specimen.
inline constexpr std::string_view kDatFieldPicture = "####^^^^";    // fields in tesla
inline constexpr std::string_view kDatValuePicture = "###.##^^^^";  // components in A/m
inline constexpr std::string_view kDatSeparator = ",";

}  // namespace orvik
