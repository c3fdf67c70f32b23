// Key codes that the platform delivers to the programs.
// Characters 0..255 are themselves (Enter arrives as 13, Esc as 27, Ctrl+A..Ctrl+Z
// as 1..26); function and cursor keys have codes above 255.
#pragma once

namespace platform {

inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyBackspace = 8;

// F1..F10 are kKeyF1 + 0 .. kKeyF1 + 9.
inline constexpr int kKeyF1 = 0x101;
inline constexpr int kKeyF10 = kKeyF1 + 9;
inline constexpr int kKeyUp = 0x120;
inline constexpr int kKeyDown = 0x121;
inline constexpr int kKeyLeft = 0x122;
inline constexpr int kKeyRight = 0x123;
inline constexpr int kKeyHome = 0x124;
inline constexpr int kKeyEnd = 0x125;
inline constexpr int kKeyInsert = 0x126;
inline constexpr int kKeyDelete = 0x127;
inline constexpr int kKeyPageUp = 0x128;
inline constexpr int kKeyPageDown = 0x129;

// The function key number 1..10 of a key code, or 0 for any other key.
inline int functionKeyNumber(int key) {
  return key >= kKeyF1 && key <= kKeyF10 ? key - kKeyF1 + 1 : 0;
}

}  // namespace platform
