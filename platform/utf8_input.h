// Typed characters from the bytes of a UTF-8 terminal, one byte at a time, as
// they come. A byte that cannot belong to a character (a stray continuation
// byte, an impossible lead byte, a sequence cut off by another byte) is dropped
// alone: the keys around it, an Enter or an Esc in the same burst, still arrive.
// A character begun at the end of one burst is finished by the next.
#pragma once

#include <cstdint>

namespace platform {

struct Utf8Input {
  char32_t partial = 0;  // the bits gathered so far
  int missing = 0;       // continuation bytes still to come
  char32_t lowest = 0;   // the smallest value this length may carry (no overlong forms)
};

// Takes the next byte; true with *ch when it completes a character.
bool takeUtf8Byte(Utf8Input& in, std::uint8_t byte, char32_t* ch);
// Forgets a character begun but not finished (a function key came in between).
void dropPartialUtf8(Utf8Input& in);

}  // namespace platform
