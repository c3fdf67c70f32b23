// A strict well-formedness check of an XML document such as an SVG picture:
// UTF-8 throughout, an optional declaration, one root element, every element
// closed in order, attributes quoted and not repeated, only the five named
// entities and numeric character references, no '<' or bare '&' in text.
// Returns the first problem, or an empty string for a sound document. (The
// end-to-end browser test also parses every picture with Python's parser.)
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/iarmeval/utf8_check.h"

namespace xml_check {

// The document is read once from front to back, with a position that moves past one piece at a
// time (text, comment or tag) and a stack of the names of elements still open. Encoding is checked
// for the whole text beforehand, which lets the later steps go byte by byte and accept any byte
// from 0x80 up in names and text. Character data and attribute values share one routine, which
// stops on a delimiter and leaves the caller to decide whether that delimiter is allowed there.
inline bool nameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

inline bool nameChar(char c) {
  return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// UTF-8 with no control character but line ends and tabs.
inline bool utf8(const std::string& text) {
  if (!utf8_check::validUtf8(text)) {
    return false;
  }
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters
    // without this cast.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\n' && b != '\r' && b != '\t') {
      return false;
    }
  }
  return true;
}

// Character data up to the next '<' (or a quote, in an attribute): only
// entity and character references after '&'.
inline std::string checkText(const std::string& t, std::size_t* at, char stop) {
  // On success the position rests on the '<', on the stop character or at the end of the text, and
  // the caller must look which. Element text passes '\0' as stop, which never matches because
  // utf8() has already refused NUL bytes.
  while (*at < t.size() && t[*at] != '<' && t[*at] != stop) {
    if (t[*at] == '&') {
      const std::size_t end = t.find(';', *at);
      // The limit keeps a distant ';' from being taken as the end of a bare '&'. The longest
      // ordinary reference, &#x10FFFF;, has its ';' 9 places after the '&'.
      if (end == std::string::npos || end - *at > 10) {
        return "a bare & at " + std::to_string(*at);
      }
      const std::string ref = t.substr(*at + 1, end - *at - 1);
      static const std::set<std::string> named = {"amp", "lt", "gt", "quot", "apos"};
      bool ok = named.count(ref) > 0;
      if (!ok && ref.size() > 1 && ref[0] == '#') {
        // Digits start at index 1 for a decimal reference and at 2 for a hexadecimal one. The size
        // test is needed because "&#x;" has no digit at all, and the search for a wrong one then
        // finds nothing.
        ok = ref.find_first_not_of(ref[1] == 'x' ? "0123456789abcdefABCDEF" : "0123456789",
                                   ref[1] == 'x' ? 2 : 1) == std::string::npos &&
             ref.size() > (ref[1] == 'x' ? 2u : 1u);
      }
      if (!ok) {
        return "an unknown reference &" + ref + "; at " + std::to_string(*at);
      }
      *at = end + 1;
      continue;
    }
    ++*at;
  }
  return {};
}

inline std::string wellFormed(const std::string& t) {
  if (!utf8(t)) {
    return "not UTF-8";
  }
  std::size_t at = 0;
  if (t.rfind("<?xml", 0) == 0) {
    at = t.find("?>");
    if (at == std::string::npos) {
      return "the declaration does not end";
    }
    at += 2;
  }
  std::vector<std::string> open;
  bool rootSeen = false;
  while (at < t.size()) {
    if (t[at] != '<') {
      const std::size_t from = at;
      const std::string problem = checkText(t, &at, '\0');
      if (!problem.empty()) {
        return problem;
      }
      // Blanks between the declaration, comments and root element pass, as does a line end after
      // the root. For blanks alone the search gives npos or a place at or after the '<', neither
      // of which is below the position reached.
      if (open.empty() && t.find_first_not_of(" \t\r\n", from) < at) {
        return "text outside the root element at " + std::to_string(from);
      }
      continue;
    }
    if (t.compare(at, 4, "<!--") == 0) {
      // Searching from behind the opening "<!--" keeps "<!-->" from closing itself with its own
      // hyphens.
      const std::size_t end = t.find("-->", at + 4);
      if (end == std::string::npos) {
        return "a comment does not end";
      }
      at = end + 3;
      continue;
    }
    const bool closing = at + 1 < t.size() && t[at + 1] == '/';
    std::size_t p = at + (closing ? 2 : 1);
    // '!' and '?' start no name, so a DOCTYPE, a CDATA section or a processing instruction is
    // refused here.
    if (p >= t.size() || !nameStart(t[p])) {
      return "a '<' that starts no tag at " + std::to_string(at);
    }
    const std::size_t nameFrom = p;
    while (p < t.size() && nameChar(t[p])) {
      ++p;
    }
    const std::string name = t.substr(nameFrom, p - nameFrom);
    if (closing) {
      while (p < t.size() && (t[p] == ' ' || t[p] == '\n')) {
        ++p;
      }
      if (p >= t.size() || t[p] != '>') {
        return "a closing tag </" + name + " is not closed";
      }
      // The innermost open element must be the one closed: in "<svg><g></svg>" the stack ends with
      // g, so </svg> is an error.
      if (open.empty() || open.back() != name) {
        return "</" + name + "> closes " + (open.empty() ? std::string("nothing") : open.back());
      }
      open.pop_back();
      at = p + 1;
      continue;
    }
    if (open.empty() && rootSeen) {
      return "a second root element <" + name + ">";
    }
    rootSeen = true;
    std::set<std::string> attributes;
    while (true) {
      // The position before the blanks is kept so that attributes must be separated: in a="1"b="2"
      // no blank is skipped before b, and the test below refuses it.
      const std::size_t blanks = p;
      while (p < t.size() && (t[p] == ' ' || t[p] == '\n' || t[p] == '\t' || t[p] == '\r')) {
        ++p;
      }
      if (p >= t.size()) {
        return "<" + name + " does not end";
      }
      if (t[p] == '>' || t.compare(p, 2, "/>") == 0) {
        const bool empty = t[p] == '/';
        // An element ending in "/>" never goes on the stack, since no closing tag will follow to
        // take it off.
        if (!empty) {
          open.push_back(name);
        }
        at = p + (empty ? 2 : 1);
        break;
      }
      if (p == blanks || !nameStart(t[p])) {
        return "a bad attribute in <" + name + "> at " + std::to_string(p);
      }
      const std::size_t attrFrom = p;
      while (p < t.size() && nameChar(t[p])) {
        ++p;
      }
      const std::string attr = t.substr(attrFrom, p - attrFrom);
      if (!attributes.insert(attr).second) {
        return "attribute " + attr + " twice in <" + name + ">";
      }
      // Stricter than XML itself, which permits blanks around the '='.
      if (p + 1 >= t.size() || t[p] != '=' || (t[p + 1] != '"' && t[p + 1] != '\'')) {
        return "attribute " + attr + " of <" + name + "> without a quoted value";
      }
      const char quote = t[p + 1];
      p += 2;
      const std::string problem = checkText(t, &p, quote);
      if (!problem.empty()) {
        return problem;
      }
      // The value may have ended at a '<' or at the end of the text instead of its own quote. The
      // other kind of quote is allowed inside it.
      if (p >= t.size() || t[p] != quote) {
        return "attribute " + attr + " of <" + name + "> holds a '<' or does not end";
      }
      ++p;
    }
  }
  if (!open.empty()) {
    return "<" + open.back() + "> is not closed";
  }
  // An empty text, or one holding only blanks and comments, gets this far without a problem but
  // has no root.
  return rootSeen ? std::string() : "no root element";
}

}  // namespace xml_check
