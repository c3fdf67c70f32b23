// The keys a terminal reports, as the platform's key codes: function keys by
// their terminfo number (F13 is Shift+F1 on an xterm), the modified cursor keys
// by their extended terminfo names ("kUP5" is Ctrl+Up), and Esc followed at once
// by a character as Alt with that character. Kept apart from the terminal so
// that the tables can be tested without one.
#pragma once

#include <cstddef>
#include <deque>
#include <string_view>

namespace platform {

// Function key n of the terminal (1..63: F1..F12, then the same with Shift,
// Ctrl, Ctrl+Shift, Alt and Alt+Shift) as a key code; -1 for others. As on the
// PC, Alt wins over Ctrl and Ctrl over Shift when several are held.
int keyOfTerminalFunctionKey(int n);
// A cursor or editing key with modifiers by its extended terminfo name, such as
// "kLFT3" (Alt+Left) or "kDC5" (Ctrl+Delete); -1 for other names.
int keyOfTerminalKeyName(std::string_view name);
// Esc directly followed by a printable character in keys[from..] (one burst
// from the terminal) is Alt with that character; Esc followed by "[" or "O" is the start
// of a sequence the terminal's description does not know, which is dropped
// whole rather than typed as characters.
void combineEscapeBursts(std::deque<int>* keys, std::size_t from);

}  // namespace platform
