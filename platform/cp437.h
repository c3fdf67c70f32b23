// Code page 437, the character set of the PC text screen: the glyph that each
// character code 0..255 shows, as a Unicode character, and back. Codes 1..31 are
// the PC's picture glyphs (1 a smiling face, 26 a right arrow), 127 a house,
// 128..255 the accented letters, box drawing and symbols.
#pragma once

#include <cstdint>

namespace platform {

// The glyph of a character code; 0 gives U+0000 (shown as a blank).
char32_t cp437Glyph(std::uint8_t code);
// The code of a typed Unicode character: printable ASCII as itself, 128..255 for
// the characters of the code page; -1 for anything else.
int cp437FromUnicode(char32_t glyph);

}  // namespace platform
