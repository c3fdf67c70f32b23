/*
 * Takes a byte stream apart into numbered lines and a line into a checked specimen record.
 * nextLine works on the LineSource's buffer and state, which must be kept between calls, and
 * strips the line ending. readDatLine takes the text of one line, splits it at the commas and
 * checks name, field count, fields and values in that order, stopping at the first error with a
 * message. Fields are views into the caller's text, so that text must live until the record is
 * filled.
 */
#include "iarmeval/dat_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/cp437.h"

namespace iarmeval {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// Returns a view of the same bytes without copying; a text of blanks alone comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A field as it can be shown in a message: quoted, escaped, at most 24
// characters of it.
std::string shown(std::string_view field) {
  // The cut is made before escaping, so it counts bytes of the file, and no escape is split.
  if (field.size() > 24) {
    return "\"" + escapedBytes(field.substr(0, 24)) + "...\"";
  }
  return "\"" + escapedBytes(field) + "\"";
}

// What is wrong with a field that was to be a number.
std::string notNumber(const std::string& what, std::string_view field) {
  // Called after a read has failed; reading once more only tells a well-formed number that is too
  // large from text that is no number.
  double ignored = 0;
  if (readNumberField(field, &ignored) == NumberRead::OutOfRange) {
    return what + " " + shown(field) + " is out of range";
  }
  return what + " " + shown(field) + " is not a number";
}

// Gives one field more than there are commas, so at least one even for empty text. Empty fields
// are kept: "A,,5" has three, and a closing comma adds an empty last one.
std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) {
      fields.push_back(text.substr(from));
      return fields;
    }
    fields.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
}

}  // namespace

// Writes *value only when it returns Number.
NumberRead readNumberField(std::string_view field, double* value) {
  std::string_view text = trimmed(field);
  // from_chars refuses a leading plus, so it is dropped here. The check after it keeps "+-5" from
  // passing as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') {
      return NumberRead::NotANumber;
    }
  }
  // Only a digit or a point may start the number: from_chars would also take
  // "nan" and "inf".
  const std::size_t lead = !text.empty() && text.front() == '-' ? 1 : 0;
  if (text.size() <= lead) {
    return NumberRead::NotANumber;
  }
  const char first = text[lead];
  if (!(first == '.' || (first >= '0' && first <= '9'))) {
    return NumberRead::NotANumber;
  }
  double parsed = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(begin, end, parsed, std::chars_format::general);
  // The whole field must be used up, so "12abc" fails. This comes before the range check, so
  // "1e999" is out of range but "1e999x" is not a number.
  if (stop != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return NumberRead::NotANumber;
  }
  if (ec == std::errc::result_out_of_range || !std::isfinite(parsed) ||
      std::fabs(parsed) > largestValue) {
    return NumberRead::OutOfRange;
  }
  *value = parsed;
  return NumberRead::Number;
}

bool readNumber(std::string_view field, double* value) {
  return readNumberField(field, value) == NumberRead::Number;
}

std::string escapedBytes(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string utf8FromCp437(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
      continue;
    }
    const auto glyph = static_cast<std::uint32_t>(platform::cp437Glyph(byte));
    // Two bytes hold code points up to 0x7FF, three the rest of the 16-bit range. U+00E9 becomes
    // C3 A9, U+2500 becomes E2 94 80.
    if (glyph < 0x800) {
      out += static_cast<char>(0xC0 | (glyph >> 6));
    } else {
      out += static_cast<char>(0xE0 | (glyph >> 12));
      out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  }
  return out;
}

// On false, *err is set and *line may be partly filled. A warning can come only with true.
bool readDatLine(std::string_view text, DatLine* line, std::string* err, std::string* warning) {
  warning->clear();
  if (trimmed(text).empty()) {
    *err = "empty line";
    return false;
  }
  const std::vector<std::string_view> fields = splitFields(text);
  const std::string_view name = trimmed(fields[0]);
  if (name.empty()) {
    *err = "no specimen name before the first comma";
    return false;
  }
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, as they are CP437 characters and not controls.
    if (byte < 0x20 || byte == 0x7f) {
      *err = "the specimen name " + shown(name) + " holds a control character";
      return false;
    }
  }
  // Must come before the subtraction below, which is unsigned and would wrap to a huge count.
  if (fields.size() < 3) {
    *err = "no direct and alternating field after the name";
    return false;
  }
  const std::size_t count = fields.size() - 3;
  if (count != 9 && count != 18) {
    double ignored = 0;
    // One field too many, with the second not a number and the third one, points to a name split
    // by its own comma: in "LP,a,0.05,80,..." the direct field has moved one place to the right.
    if ((count == 10 || count == 19) && !readNumber(fields[1], &ignored) &&
        readNumber(fields[2], &ignored)) {
      *err = "the specimen name " + shown(std::string(fields[0]) + "," + std::string(fields[1])) +
             " holds a comma";
    } else if (count >= 1 && trimmed(fields.back()).empty()) {
      *err = "the line ends in a comma (" + std::to_string(count - 1) +
             " values before it, wanted 9 or 18)";
    } else {
      *err = std::to_string(count) + (count == 1 ? " value" : " values") +
             " after the fields, wanted 9 (three directions) or 18 (six directions)";
    }
    return false;
  }
  if (!readNumber(fields[1], &line->directField)) {
    *err = notNumber("the direct field", fields[1]);
    return false;
  }
  if (!readNumber(fields[2], &line->alternatingField)) {
    *err = notNumber("the alternating field", fields[2]);
    return false;
  }
  // The direct field must be above 0, while an alternating field of exactly 0 is accepted.
  if (line->directField <= 0) {
    *err = "the direct field " + shown(trimmed(fields[1])) + " is not above 0";
    return false;
  }
  if (line->alternatingField < 0) {
    *err = "the alternating field " + shown(trimmed(fields[2])) + " is below 0";
    return false;
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (!readNumber(fields[3 + k], &line->values[k])) {
      *err = notNumber("value " + std::to_string(k + 1), fields[3 + k]);
      return false;
    }
  }
  line->directions = static_cast<int>(count / 3);
  // The name is kept both as the bytes read and as UTF-8.
  line->dosName.assign(name);
  line->name = utf8FromCp437(name);
  // Outer blanks are already trimmed, so this finds only blanks inside the name.
  if (name.find_first_of(" \t") != std::string_view::npos) {
    *warning = "the specimen name " + shown(name) + " holds a blank";
  }
  return true;
}

bool nextLine(LineSource* source, SourceLine* line) {
  line->text.clear();
  line->tooLong = false;
  bool any = false;
  while (true) {
    if (source->start == source->filled) {
      source->start = 0;
      source->filled = 0;
      // After the end of the stream good() is false, so no further read is tried; a null stream
      // acts like an empty one.
      if (source->in != nullptr && source->in->good()) {
        source->in->read(source->buffer.data(),
                         static_cast<std::streamsize>(source->buffer.size()));
        // A short last read sets the stream's fail state, yet its bytes are valid, so the count
        // decides and not the state.
        source->filled = static_cast<std::size_t>(source->in->gcount());
        if (source->in->bad()) {
          source->readFailed = true;
        }
      }
      if (source->filled == 0) {
        // Nothing was gathered, so a newline at the end of the file does not produce an extra
        // empty line.
        if (!any) {
          return false;
        }
        line->number = ++source->lineNumber;
        line->end = LineEnd::None;
        return true;
      }
    }
    any = true;
    const char* from = source->buffer.data() + source->start;
    const std::size_t left = source->filled - source->start;
    const void* found = std::memchr(from, '\n', left);
    const std::size_t take =
        found == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(found) - from);
    // One character more than the limit is let in, so that a line of exactly the limit still has
    // room for its '\r'. With a limit of 100 and 60 held, 41 more fit.
    const std::size_t room = maxLineLength + 1 - std::min(line->text.size(), maxLineLength + 1);
    if (take > room) {
      line->tooLong = true;
    }
    line->text.append(from, std::min(take, room));
    if (found == nullptr) {
      // The line goes on in the next buffer load, so it keeps growing across refills.
      source->start = source->filled;
      continue;
    }
    // Skips all of the line, including what was not stored, so an overlong line does not upset the
    // numbering.
    source->start += take + 1;
    line->number = ++source->lineNumber;
    line->end = LineEnd::LfOnly;
    // Looked for in the gathered text, because the '\r' may have arrived in an earlier load than
    // the '\n'.
    if (!line->text.empty() && line->text.back() == '\r') {
      line->text.pop_back();
      line->end = LineEnd::CrLf;
    }
    if (line->text.size() > maxLineLength) {
      line->tooLong = true;
      line->text.resize(maxLineLength);
    }
    return true;
  }
}

}  // namespace iarmeval
