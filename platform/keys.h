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

// Every other key that a PC keyboard gives as character 0 and a scan code (F11,
// F12, the Shift, Ctrl and Alt forms of the function keys, Ctrl and Alt with the
// cursor keys, Shift+Tab, Ctrl+2): kKeyExtended + the scan code.
inline constexpr int kKeyExtended = 0x200;
inline constexpr int extendedKey(int scanCode) {
  return kKeyExtended + scanCode;
}
inline constexpr bool isExtendedKey(int key) {
  return key > kKeyExtended && key < kKeyExtended + 256;
}
// Alt held with a character key (the terminal sends Esc and the character):
// kKeyAlt + the character.
inline constexpr int kKeyAlt = 0x300;
inline constexpr int altKey(int ch) {
  return kKeyAlt + ch;
}
inline constexpr bool isAltKey(int key) {
  return key > kKeyAlt && key < kKeyAlt + 256;
}

// The function key number 1..10 of a key code, or 0 for any other key.
inline int functionKeyNumber(int key) {
  return key >= kKeyF1 && key <= kKeyF10 ? key - kKeyF1 + 1 : 0;
}

}  // namespace platform
