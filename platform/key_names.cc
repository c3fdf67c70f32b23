#include "platform/key_names.h"

#include <iterator>

#include "platform/keys.h"

namespace platform {

namespace {

// F1..F10 are the platform's own codes; F11 and F12 are extended keys.
constexpr int kF11Scan = 133;
constexpr int kF12Scan = 134;
// PC scan codes of F1 with Shift, Ctrl and Alt (F10 is 9 more), and of F11 and
// F12 with them.
constexpr int kShiftF1Scan = 84;
constexpr int kCtrlF1Scan = 94;
constexpr int kAltF1Scan = 104;
constexpr int kShiftF11Scan = 135;
constexpr int kCtrlF11Scan = 137;
constexpr int kAltF11Scan = 139;

enum class Held { kNone, kShift, kCtrl, kAlt };

// Function key 1..12 held with a modifier.
int functionKey(int k, Held held) {
  if (held == Held::kNone) {
    if (k <= 10) {
      return kKeyF1 + k - 1;
    }
    return extendedKey(k == 11 ? kF11Scan : kF12Scan);
  }
  const int base = held == Held::kShift  ? kShiftF1Scan
                   : held == Held::kCtrl ? kCtrlF1Scan
                                         : kAltF1Scan;
  const int high = held == Held::kShift  ? kShiftF11Scan
                   : held == Held::kCtrl ? kCtrlF11Scan
                                         : kAltF11Scan;
  return extendedKey(k <= 10 ? base + k - 1 : high + k - 11);
}

struct NamedKey {
  std::string_view name;
  int plain;  // the key code without modifiers
  int ctrlScan;
  int altScan;
};

constexpr NamedKey kNamedKeys[] = {
    {"kUP", kKeyUp, 141, 152},      {"kDN", kKeyDown, 145, 160},      {"kLFT", kKeyLeft, 115, 155},
    {"kRIT", kKeyRight, 116, 157},  {"kHOM", kKeyHome, 119, 151},     {"kEND", kKeyEnd, 117, 159},
    {"kPRV", kKeyPageUp, 132, 153}, {"kNXT", kKeyPageDown, 118, 161}, {"kIC", kKeyInsert, 146, 162},
    {"kDC", kKeyDelete, 147, 163},
};

}  // namespace

int keyOfTerminalFunctionKey(int n) {
  if (n < 1 || n > 63) {
    return -1;
  }
  // Groups of twelve: plain, Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift (only
  // F1..F3 of the last exist).
  constexpr Held kGroups[] = {Held::kNone, Held::kShift, Held::kCtrl,
                              Held::kCtrl, Held::kAlt,   Held::kAlt};
  return functionKey((n - 1) % 12 + 1, kGroups[(n - 1) / 12]);
}

int keyOfTerminalKeyName(std::string_view name) {
  if (name.size() < 3) {
    return -1;
  }
  const char last = name.back();
  if (last < '2' || last > '8') {
    return -1;
  }
  const std::string_view stem = name.substr(0, name.size() - 1);
  // The xterm modifier digit is 1 + (Shift 1, Alt 2, Ctrl 4).
  const int mods = last - '1';
  for (const NamedKey& k : kNamedKeys) {
    if (k.name != stem) {
      continue;
    }
    if ((mods & 2) != 0) {
      return extendedKey(k.altScan);
    }
    if ((mods & 4) != 0) {
      return extendedKey(k.ctrlScan);
    }
    // Shift alone: the PC gives the plain key.
    return k.plain;
  }
  return -1;
}

void combineEscapeBursts(std::deque<int>* keys, std::size_t from) {
  std::deque<int>& k = *keys;
  std::size_t out = from;
  for (std::size_t i = from; i < k.size();) {
    // Only a printable character: Esc before Enter, Tab or another control key
    // stays two keys.
    if (k[i] != kKeyEsc || i + 1 >= k.size() || k[i + 1] < 0x21 || k[i + 1] > 0x7E) {
      k[out++] = k[i++];
      continue;
    }
    const int next = k[i + 1];
    if (next == '[' || next == 'O') {
      // An unknown sequence: parameters, then one final character.
      std::size_t j = i + 2;
      if (next == '[') {
        while (j < k.size() && k[j] >= 0x20 && k[j] <= 0x3F) {
          ++j;
        }
      }
      i = j < k.size() ? j + 1 : j;
      continue;
    }
    k[out++] = altKey(next);
    i += 2;
  }
  k.erase(k.begin() + static_cast<std::ptrdiff_t>(out), k.end());
}

}  // namespace platform
