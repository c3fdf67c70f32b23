/*
 * Runs the start-up dialogue that picks a directory and a base name and opens the three files of a
 * set. selectDataFileSet repeats askPath until a directory is usable, then askName until the set
 * is opened, given up or sent back to the path question; the step enums carry each answer between
 * them. Both functions fill the same DataFileSet, and askName relies on the directory fields
 * askPath left there. An existing data file is checked and the operator asked before unfinished
 * ends are cut and the two companion files are opened. Later saves consult isOpen through
 * dataFilesReady.
 */
#include "orvik/data_file_set.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "orvik/file_layouts.h"
#include "orvik/file_report.h"
#include "orvik/startup_repair.h"
#include "orvik/step_files.h"
#include "platform/files.h"

namespace orvik {

namespace {

// kAskPath repeats the path question, while kNameQuestion means that the directory exists and has
// been listed.
enum class PathStep { kAskPath, kSkip, kNameQuestion };
// kAskName repeats the name question in the same directory; the other values leave the inner loop
// of selectDataFileSet.
enum class NameStep { kAskName, kAskPath, kOpened, kExit, kInvalid };

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && console::upperCase(a) == console::upperCase(b);
}

bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  // The length is tested first because the unsigned subtraction would wrap for a text shorter than
  // the ending.
  return text.size() >= end.size() && sameIgnoringCase(text.substr(text.size() - end.size()), end);
}

void clearScreen(console::Console& con) {
  console::clearRows(con, 1);
  console::placeCursor(con, 1, 1);
}

// A refusal on the dialogue's own screen: the reason, a beep, a key.
void refuse(console::Console& con, std::string_view text) {
  // The error colour covers the reason alone; the key prompt is printed in the normal colour.
  console::setColor(con, console::kColorError);
  console::printWrappedLine(con, "### " + std::string(text));
  console::setColor(con, console::kColorNormal);
  console::beep(con);
  console::printText(con, "--> Press any key to continue ");
  console::waitKey(con);
  console::printLine(con);
}

// One of the offered letters, upper case; other keys beep and wait again.
std::string askLetter(console::Console& con, std::string_view letters) {
  for (;;) {
    std::string key = console::upperCase(console::waitKey(con));
    // A key reported as anything but a single character is turned down before its first character
    // is looked at.
    if (key.size() == 1 && letters.find(key[0]) != std::string_view::npos) {
      return key;
    }
    console::beep(con);
  }
}

std::string withoutFinalSeparator(std::string path) {
  // The size test keeps a lone "/", the root directory, from becoming an empty path. The others
  // lose the separator because file names are joined on with "/" later.
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
    path.pop_back();
  }
  return path;
}

std::string lowerCaseOf(std::string text) {
  for (char& c : text) {
    // std::tolower is undefined for negative values other than EOF, so a char above 127 has to
    // pass through unsigned char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

// The host files of the set name in its directory. A file of the set that exists
// is found by its exact spelling, else without regard to case. The files of one
// set share one spelling: a missing one takes the spelling of the set's existing
// files (of the data file first, then the IARM data file, then the text file),
// its extension in lower case when theirs has no capital; a new set keeps the
// name as typed.
void findSetFiles(DataFileSet& set, const std::string& name) {
  // This order is shared by paths and found, and it also decides which existing file lends its
  // spelling to the missing ones.
  const std::string_view extensions[] = {kDataFileExtension, kIarmFileExtension,
                                         kTextFileExtension};
  std::string* paths[] = {&set.dataFilePath, &set.iarmFilePath, &set.textFilePath};
  std::vector<std::string> names;
  std::string err;
  // An unreadable directory is treated as an empty one: no file is found and the typed name is
  // used.
  if (!platform::listDirectory(set.hostDirectory, &names, &err)) {
    names.clear();
  }
  std::string found[3];
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string wanted = name + std::string(extensions[k]);
    for (const std::string& entry : names) {
      if (entry == wanted) {
        found[k] = entry;
      }
    }
    for (const std::string& entry : names) {
      // Runs after the exact search and fills a gap with the first match in listing order, so an
      // exact spelling wins over one that differs in case.
      if (found[k].empty() && sameIgnoringCase(entry, wanted)) {
        found[k] = entry;
      }
    }
  }
  std::string stem = name;
  bool lowerExtension = false;
  // If "Run1" is typed and the directory holds "run1.vx3", the stem becomes "run1" and the
  // extension lower case, so a missing text file is named "run1.txt".
  for (const std::string& model : found) {
    if (model.empty()) {
      continue;
    }
    // A found name is as long as the wanted one and ends in a dot and three letters, so the dot is
    // four characters from the end.
    const std::size_t dot = model.size() - 4;
    stem = model.substr(0, dot);
    const std::string_view ext = std::string_view(model).substr(dot + 1);
    lowerExtension = std::none_of(ext.begin(), ext.end(), [](char c) {
      return std::isupper(static_cast<unsigned char>(c)) != 0;
    });
    break;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    std::string file = found[k];
    if (file.empty()) {
      const std::string ext(extensions[k]);
      file = stem + (lowerExtension ? lowerCaseOf(ext) : ext);
    }
    *paths[k] = set.hostDirectory + "/" + file;
  }
}

// Step 6: the listing below the listing row.
bool printListing(console::Console& con, DataFileSet& set) {
  std::vector<std::string> names;
  std::string err;
  if (!platform::listDirectory(set.hostDirectory, &names, &err)) {
    refuse(con, "Directory cannot be read: " + err);
    return false;
  }
  std::vector<std::string> shown;
  for (const std::string& name : names) {
    if (endsWithIgnoringCase(name, kDataFileExtension)) {
      shown.push_back(name);
    }
  }
  // Without a data file in the directory the whole content is listed, so the operator still sees
  // what is there.
  if (shown.empty()) {
    shown = names;
  }
  console::printLine(con, "Directory  " + set.targetPath);
  std::string line;
  int onLine = 0;
  for (const std::string& name : shown) {
    line += listingEntry(name, platform::directoryExists(set.hostDirectory + "/" + name));
    // An entry is 18 characters wide, so four of them take 72 columns.
    if (++onLine == 4) {
      console::printLine(con, line);
      line.clear();
      onLine = 0;
    }
  }
  // Prints the last line when the number of entries is not a multiple of four.
  if (onLine > 0) {
    console::printLine(con, line);
  }
  console::printLine(con, console::blanks(79));
  return true;
}

// Steps 1 to 7.
PathStep askPath(console::Console& con, DataFileSet& set) {
  clearScreen(con);
  std::string current = platform::currentDirectory();
  console::printLine(con, "*** Selection of the destination of the data file ");
  console::printLine(con);
  console::printLine(con, "*** The current path is  " + current);
  console::printLine(con, "*** Press <CR> to confirm or Enter a new path  ");
  console::printLine(con);
  std::string answer =
      console::readLine(con, "--> Enter Path of the Data file (drive:\\dir1\\dir2\\...) ");
  // "!" leaves before any path is set, and selectDataFileSet then reports a skipped selection.
  if (answer == "!") {
    return PathStep::kSkip;
  }
  std::string err;
  if (answer.empty()) {
    // The current directory is changed for display only; hostDirectory keeps it exactly as the
    // system gave it.
    set.targetPath = targetPathOf(current);
    set.hostDirectory = current;
  } else {
    set.targetPath = targetPathOf(answer);
    // "1" or "\" would become the drive "1:" or "\:", which no disk has; taken as a
    // path it would only make a directory of that name.
    if (set.targetPath[1] == ':' && !std::isalpha(static_cast<unsigned char>(set.targetPath[0]))) {
      refuse(con, "Drive " + set.targetPath.substr(0, 2) + " does not exist");
      return PathStep::kAskPath;
    }
    // The host path is resolved from the answer as typed: existing components match
    // without regard to case, and a directory still to be created keeps the case typed.
    std::string typed = answer.size() == 1 ? set.targetPath : answer;
    if (!platform::resolveOperatorPath(typed, &set.hostDirectory, &err)) {
      refuse(con, err);
      return PathStep::kAskPath;
    }
    set.hostDirectory = withoutFinalSeparator(set.hostDirectory);
  }

  // Only the diskette drives themselves; a directory whose name begins with A or B
  // is no diskette.
  char drive = set.targetPath[0];
  if ((drive == 'A' || drive == 'B') && set.targetPath.size() > 1 && set.targetPath[1] == ':') {
    console::printLine(
        con, std::string("--> Insert diskette for drive ") + drive + " and press any key");
    console::waitKey(con);
    // Goes back to the prompt's row and blanks it, so that the following output takes its place.
    console::placeCursor(con, console::cursorRow(con) - 1, 1);
    console::printText(con, console::blanks(79));
    console::placeCursor(con, console::cursorRow(con), 1);
    // The diskette is tested by writing an empty file and removing it again. A failure of either
    // step counts as not writable and leads back to the path question.
    std::string probe = set.hostDirectory + "/" + std::string(kWriteTestName);
    bool written = platform::appendFileDurably(probe, "", &err);
    if (written) {
      written = platform::removeFile(probe, &err);
    }
    if (!written) {
      console::printLine(con, "### Opening file error");
      console::printLine(con);
      console::beep(con);
      console::printLine(con, "*** Diskette may be write protect or full");
      console::printLine(con, "--> Check the diskette and press any key to continue");
      console::waitKey(con);
      return PathStep::kAskPath;
    }
  }

  console::printLine(con);
  int listingRow = console::cursorRow(con);
  if (platform::directoryExists(set.hostDirectory)) {
    return printListing(con, set) ? PathStep::kNameQuestion : PathStep::kAskPath;
  }
  // A plain file of that name is refused here, before the operator is offered to create a
  // directory.
  if (platform::fileExists(set.hostDirectory)) {
    refuse(con, set.targetPath + " is a file, not a directory");
    return PathStep::kAskPath;
  }
  console::placeCursor(con, listingRow, 1);
  console::printText(con, console::blanks(79));
  console::placeCursor(con, listingRow, 1);
  console::printLine(con, "*** Directory does not exist");
  console::beep(con);
  console::printLine(con);
  console::printLine(con, "--> Do you wish to create it [Y/N] ?");
  // Both answers lead back to the path question. After "Y" the operator gives the path again, and
  // the directory is then found and listed.
  if (askLetter(con, "YN") == "Y" && !platform::makeDirectories(set.hostDirectory, &err)) {
    refuse(con, "Directory cannot be created: " + err);
  }
  return PathStep::kAskPath;
}

// Step 15: false when the operator chose to end the program.
bool textFileAccepted(console::Console& con, const DataFileSet& set) {
  std::string text;
  std::string err;
  // A missing file, an unreadable one and one above the size limit all end as empty text, and so
  // bring up the same warning.
  if (platform::fileExists(set.textFilePath) &&
      !platform::readWholeFile(set.textFilePath, kTextFileMaxBytes, &text, &err)) {
    text.clear();
  }
  // The first line alone decides: a text file that begins with a line break counts as empty even
  // if more text follows.
  std::string first = text.substr(0, text.find_first_of("\r\n"));
  if (!first.empty()) {
    return true;
  }
  console::printLine(con);
  console::printLine(con, "Warning ");
  console::printLine(
      con, "*** Associate Text file  " + set.textFileName + "  is empty but Append was set");
  console::printLine(con, "*** Text file was probably removed");
  console::printLine(con,
                     "*** You can link the text files later or copy the removed Text file now");
  console::printLine(con);
  console::beep(con);
  console::printLine(con, "--> Continue or Exit program [C/E] ? ");
  return askLetter(con, "CE") == "C";
}

std::string problemText(const DataFileCheck& check) {
  // Record numbers shown to the operator start at 1. With three good records before the gap, the
  // other message speaks of the empty 4. record.
  std::string record = "record " + std::to_string(check.problemRecord);
  switch (check.problem) {
  case DataFileProblem::kBadRecord:
    return "is no data file of 82-byte records (" + record + ")";
  case DataFileProblem::kRecordAfterEmpty:
    return "has data after the empty " + std::to_string(check.recordCount + 1) + ". record";
  default:
    return "cannot be used";
  }
}

// Steps 8 to 17.
NameStep askName(console::Console& con, DataFileSet& set) {
  console::printLine(con, "*** To change path enter #");
  std::string name = console::readLine(con, "--> Enter name of data output file (max.8 chars) ");
  if (name == "#") {
    return NameStep::kAskPath;
  }
  // An empty or too long name repeats the question without a message.
  if (name.empty() || name.size() > kMaxBaseNameLength) {
    return NameStep::kAskName;
  }
  std::string why;
  if (!acceptableBaseName(name, &why)) {
    refuse(con, "Not a file name: " + why);
    return NameStep::kAskName;
  }
  set.baseName = name;
  set.dataFileName = set.targetPath + name + std::string(kDataFileExtension);
  set.textFileName = set.targetPath + name + std::string(kTextFileExtension);
  set.iarmFileName = set.targetPath + name + std::string(kIarmFileExtension);
  findSetFiles(set, name);
  // A former pass may have set these before a later step failed and led back to the name question,
  // so each name starts afresh.
  set.appendMode = false;
  set.recordCount = 0;

  std::string err;
  if (platform::directoryExists(set.dataFilePath)) {
    refuse(con, set.dataFileName + " is a directory");
    return NameStep::kAskName;
  }
  // Appending nothing creates a missing file and shows that an existing one can be written,
  // without changing its content.
  if (!platform::appendFileDurably(set.dataFilePath, "", &err)) {
    refuse(con, "Data file cannot be opened: " + err);
    return NameStep::kAskName;
  }
  DataFileCheck check;
  if (!findRecordCount(set.dataFilePath, &check, &err)) {
    refuse(con, "Data file cannot be read: " + err);
    return NameStep::kAskName;
  }
  // This ends the whole dialogue and not just the name question, so no key is awaited.
  if (check.problem == DataFileProblem::kTooManyRecords) {
    console::printLine(con, "### Invalid Data File : " + set.dataFileName);
    return NameStep::kInvalid;
  }
  // A last record that does not read as one is the unfinished write of a power
  // cut: it is cut off (and kept) once the set is taken.
  std::string dataBytes;
  // The bad record must directly follow the good ones, be the last whole record of the file and
  // look unfinished. With 410 bytes and a bad record 5, recordCount is 4, 410 / 82 is 5, and bytes
  // 328 to 409 are examined. The order of the tests matters: the file is read before its size is
  // used, and the size is checked before substr.
  const bool tornRecord =
      check.problem == DataFileProblem::kBadRecord &&
      check.recordCount == check.problemRecord - 1 &&
      platform::readWholeFile(set.dataFilePath, kDataFileMaxBytes, &dataBytes, &err) &&
      static_cast<std::size_t>(check.problemRecord) == dataBytes.size() / kRecordSize &&
      unfinishedRecord(std::string_view(dataBytes).substr(
          static_cast<std::size_t>(check.recordCount) * kRecordSize, kRecordSize));
  // Damage that is not such an unfinished end is refused, and the file keeps its content.
  if (!tornRecord && (check.problem == DataFileProblem::kBadRecord ||
                      check.problem == DataFileProblem::kRecordAfterEmpty)) {
    refuse(con, set.dataFileName + " " + problemText(check));
    return NameStep::kAskName;
  }
  // Unfinished records are not counted, so the next record takes the number of the one that was
  // cut short.
  set.recordCount = check.recordCount;
  if (check.problem == DataFileProblem::kPartialRecord) {
    console::printLine(con);
    console::printLine(con, "*** The data file ends in an incomplete record " +
                                std::to_string(check.problemRecord) +
                                "; the next record replaces it");
  }

  // A file holding nothing but an unfinished record has a count of 0 but still counts as existing,
  // so the operator is asked before it is touched.
  if (set.recordCount > 0 || tornRecord || check.problem == DataFileProblem::kPartialRecord) {
    console::printLine(con);
    console::printLine(con, "*** File already exist");
    console::printText(con, "--> Append to File :  " + set.dataFileName + "  [Y/N] ? ");
    if (askLetter(con, "YN") == "N") {
      // askLetter prints nothing itself, so the chosen letter is echoed here.
      console::printLine(con, "N");
      console::printLine(con);
      return NameStep::kAskName;
    }
    console::printLine(con, "Y");
    set.appendMode = true;
  }

  if (set.appendMode && !textFileAccepted(con, set)) {
    return NameStep::kExit;
  }
  // What a power cut left unfinished at the end of the files goes, before
  // anything is appended behind it.
  removeStaleSetTemporaries(con, set);
  (void)cutUnfinishedEnds(con, set, tornRecord);
  // The text and IARM files are created this late so that "N" to the append question, or "E" to
  // the text-file warning, leaves no new companion files behind.
  if (!platform::appendFileDurably(set.textFilePath, "", &err)) {
    refuse(con, "Text file cannot be opened: " + err);
    return NameStep::kAskName;
  }
  if (!platform::appendFileDurably(set.iarmFilePath, "", &err)) {
    refuse(con, "IARM data file cannot be opened: " + err);
    return NameStep::kAskName;
  }

  clearScreen(con);
  console::printLine(con);
  console::printLine(con, "*** IARM File           " + set.iarmFileName);
  console::printLine(con);
  console::printLine(con, "*** Data File           " + set.dataFileName);
  console::printLine(con);
  console::printLine(con, "*** Text File           " + set.textFileName);
  console::printLine(con);
  // Row 23 is blanked over 79 columns first, then the prompt is written from its start.
  console::placeCursor(con, 23, 1);
  console::printLine(con, console::blanks(79));
  console::placeCursor(con, 23, 1);
  console::printLine(con, "--> Press any key to continue ");
  console::waitKey(con);
  return NameStep::kOpened;
}

}  // namespace

std::string targetPathOf(const std::string& answer) {
  std::string path = console::upperCase(answer);
  std::replace(path.begin(), path.end(), '/', '\\');
  // The colon must be added before the final backslash: "c" becomes "C:" and then "C:\", while
  // "b:/data" becomes "B:\DATA\".
  if (path.size() == 1) {
    path += ':';
  }
  if (path.empty() || path.back() != '\\') {
    path += '\\';
  }
  return path;
}

bool acceptableBaseName(const std::string& name, std::string* why) {
  if (name == "." || name == "..") {
    *why = "\"" + name + "\" names a directory";
    return false;
  }
  for (char c : name) {
    // Where char is signed, bytes above 127 are negative and would fall under the
    // control-character test below; as unsigned values they are accepted.
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':') {
      *why = std::string("\"") + c + "\" separates directories";
      return false;
    }
    if (u < 32 || u == 127) {
      *why = "control character";
      return false;
    }
  }
  return true;
}

std::string listingEntry(const std::string& name, bool isDirectory) {
  std::string base = name;
  std::string extension;
  // The last dot splits the name, and a leading dot does not count: ".profile" is all base, while
  // "archive.tar.gz" is shown as "archive." followed by ".gz".
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    base = name.substr(0, dot);
    extension = name.substr(dot, 4);
  }
  // resize pads short parts and cuts long ones, which keeps the columns of the listing aligned.
  base.resize(8, ' ');
  extension.resize(4, ' ');
  return base + extension + (isDirectory ? "<DIR> " : "      ");
}

SelectionEnd selectDataFileSet(console::Console& con, DataFileSet& set) {
  // Starting from an empty set leaves isOpen false on the exit and invalid-file ends as well,
  // although they do not set it.
  set = DataFileSet{};
  for (;;) {
    PathStep path = askPath(con, set);
    if (path == PathStep::kSkip) {
      set.isOpen = false;
      return SelectionEnd::kSkipped;
    }
    if (path == PathStep::kAskPath) {
      continue;
    }
    // A refused name stays in this inner loop, so the directory is neither asked for nor listed
    // again.
    NameStep name = NameStep::kAskName;
    while (name == NameStep::kAskName) {
      name = askName(con, set);
    }
    switch (name) {
    case NameStep::kOpened:
      set.isOpen = true;
      return SelectionEnd::kOpened;
    case NameStep::kExit:
      return SelectionEnd::kExitProgram;
    case NameStep::kInvalid:
      return SelectionEnd::kInvalidDataFile;
    // "#" arrives here as kAskPath: the switch is left and the outer loop asks for the path again.
    default:
      break;
    }
  }
}

bool dataFilesReady(console::Console& con, const DataFileSet& set) {
  if (set.isOpen) {
    return true;
  }
  reportFileFailure(con, "No data file is open (path \"!\"): the step is not saved");
  return false;
}

}  // namespace orvik
