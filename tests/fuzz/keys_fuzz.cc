// The key decoder of the real terminal as the programs run it: the bytes a
// terminal sends (UTF-8 characters and xterm escape sequences) go through a
// pseudo-terminal to ncurses' keypad mode and the program's own decoding of
// characters. Whatever the bytes, every key is one the programs know, a burst
// without Esc gives exactly the keys of its valid characters (an invalid byte
// costs that byte alone), a function key after any burst arrives as itself, and a
// row of keys sent as a terminal sends them comes back as those keys.
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/terminal_posix.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using platform::kKeyBackspace;
using platform::kKeyEnter;

// More than a typed burst, less than the terminal's input queue.
constexpr std::size_t kMaxBurst = 1024;

struct KeyTerminal {
  int master = -1;
  platform::PosixTerminal terminal;
};

void drainOutput(int master) {
  char buffer[4096];
  pollfd p{.fd = master, .events = POLLIN, .revents = 0};
  for (;;) {
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0 || (p.revents & POLLIN) == 0 || ::read(master, buffer, sizeof buffer) <= 0) {
      return;
    }
  }
}

// The terminal of this process is the slave of a new pseudo-terminal, an xterm
// of 80 x 25 in UTF-8; the fuzz input is typed on its master.
KeyTerminal& keyTerminal() {
  static KeyTerminal* kt = [] {
    auto* t = new KeyTerminal;
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    FUZZ_CHECK(::openpty(&t->master, &slave, nullptr, nullptr, &size) == 0);
    FUZZ_CHECK(::dup2(slave, STDIN_FILENO) >= 0 && ::dup2(slave, STDOUT_FILENO) >= 0);
    ::close(slave);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    std::string err;
    FUZZ_CHECK(t->terminal.open(&err));
    // All bytes of an input are in the queue before the keys are read, so the
    // wait for the rest of an escape sequence only delays a sequence cut short.
    set_escdelay(1);
    drainOutput(t->master);
    return t;
  }();
  return *kt;
}

int bytesQueued() {
  int n = 0;
  FUZZ_CHECK(::ioctl(STDIN_FILENO, FIONREAD, &n) == 0);
  return n;
}

// Types the bytes and returns the keys decoded from them.
std::vector<int> typeBytes(std::string_view bytes) {
  KeyTerminal& kt = keyTerminal();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(kt.master, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;  // libFuzzer's timer signal (-timeout) came during the write
    }
    FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  // The pseudo-terminal hands the bytes on in its own time; wait until all are
  // there, however loaded the machine (the first of them make poll return at once).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (bytesQueued() < static_cast<int>(bytes.size())) {
    FUZZ_CHECK(std::chrono::steady_clock::now() < deadline);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  std::deque<int> keys;
  kt.terminal.readKeys(&keys);
  FUZZ_CHECK(bytesQueued() == 0);
  drainOutput(kt.master);
  return {keys.begin(), keys.end()};
}

bool knownKey(int key) {
  using namespace platform;
  if (key >= 1 && key <= 255) {
    return true;
  }
  if (functionKeyNumber(key) != 0) {
    return true;
  }
  for (int k : {kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyHome, kKeyEnd, kKeyInsert, kKeyDelete,
                kKeyPageUp, kKeyPageDown}) {
    if (key == k) {
      return true;
    }
  }
  // Every other PC key given as character 0 and a scan code.
  if (isExtendedKey(key)) {
    return true;
  }
  // Alt with a printable character (Esc and the character in one burst); Esc [
  // and Esc O begin a terminal's sequence instead.
  if (isAltKey(key)) {
    const int ch = key - kKeyAlt;
    return ch > 0x20 && ch < 0x7f && ch != '[' && ch != 'O';
  }
  return false;
}

// The key of a typed character, as the programs take it.
int keyOfCharacter(wchar_t ch) {
  if (ch == L'\r' || ch == L'\n') {
    return kKeyEnter;
  }
  if (ch == 127 || ch == 8) {
    return kKeyBackspace;
  }
  if (ch == 0) {
    // Ctrl+2: on the PC character 0 and the scan code of the 2 key.
    return platform::extendedKey(3);
  }
  if (ch < 32) {
    return static_cast<int>(ch);
  }
  return platform::cp437FromUnicode(static_cast<char32_t>(ch));
}

// The keys of a burst without Esc, decoded by the C library: each valid UTF-8
// character is a key, each byte that starts no valid character is passed over
// alone, and a character cut off by the end of the burst gives nothing yet.
std::vector<int> expectedKeys(std::string_view bytes) {
  std::vector<int> keys;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::mbstate_t state{};
    wchar_t ch = 0;
    const std::size_t n = std::mbrtowc(&ch, bytes.data() + i, bytes.size() - i, &state);
    if (n == static_cast<std::size_t>(-2)) {
      break;
    }
    if (n == static_cast<std::size_t>(-1)) {
      ++i;
      continue;
    }
    const int key = keyOfCharacter(ch);
    if (key >= 0) {
      keys.push_back(key);
    }
    i += n == 0 ? 1 : n;
  }
  return keys;
}

struct KeySequence {
  const char* bytes;
  int key;
};

// What an xterm in keypad mode sends for the keys the programs use.
const std::vector<KeySequence>& terminalKeys() {
  using namespace platform;
  static const std::vector<KeySequence> keys = {
      {"\x1bOP", kKeyF1},
      {"\x1bOQ", kKeyF1 + 1},
      {"\x1bOR", kKeyF1 + 2},
      {"\x1bOS", kKeyF1 + 3},
      {"\x1b[15~", kKeyF1 + 4},
      {"\x1b[17~", kKeyF1 + 5},
      {"\x1b[18~", kKeyF1 + 6},
      {"\x1b[19~", kKeyF1 + 7},
      {"\x1b[20~", kKeyF1 + 8},
      {"\x1b[21~", kKeyF10},
      {"\x1bOA", kKeyUp},
      {"\x1bOB", kKeyDown},
      {"\x1bOD", kKeyLeft},
      {"\x1bOC", kKeyRight},
      {"\x1bOH", kKeyHome},
      {"\x1bOF", kKeyEnd},
      {"\x1b[2~", kKeyInsert},
      {"\x1b[3~", kKeyDelete},
      {"\x1b[5~", kKeyPageUp},
      {"\x1b[6~", kKeyPageDown},
      {"\x1b[23~", extendedKey(133)},    // F11
      {"\x1b[24~", extendedKey(134)},    // F12
      {"\x1b[1;2P", extendedKey(84)},    // Shift+F1
      {"\x1b[21;5~", extendedKey(103)},  // Ctrl+F10
      {"\x1b[Z", extendedKey(15)},       // Shift+Tab
      {"\x1bx", altKey('x')},
      {"\x1bOM", kKeyEnter},
      {"\r", kKeyEnter},
      {"\n", kKeyEnter},
      {"\x7f", kKeyBackspace},
      {"\b", kKeyBackspace},
      {"\x11", 17},
      {"\x13", 19},
      {"\x03", 3},
      {"\xc3\xa9", 130},
      {"\xc3\xbc", 129},
      {"\xc2\xb0", 248},
      {"\xc2\xb5", 230},
      {"\xe2\x94\x80", 196},
      {"\xe2\x96\x88", 219},
      {"\xc2\xbd", 171},
  };
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxBurst) {
    return 0;
  }
  const std::string_view burst(reinterpret_cast<const char*>(data), size);
  const std::vector<int> keys = typeBytes(burst);
  FUZZ_CHECK(keys.size() <= size);
  for (int key : keys) {
    FUZZ_CHECK(knownKey(key));
  }
  if (burst.find('\x1b') == std::string_view::npos) {
    FUZZ_CHECK(keys == expectedKeys(burst));
  }

  // Whatever came before, F1 is F1, and a character left unfinished is dropped.
  FUZZ_CHECK(typeBytes("\x1bOP") == std::vector<int>{platform::kKeyF1});

  // The bytes as a row of keys: printable characters as themselves, the others
  // as a pick from what the terminal sends; Esc alone only at the end.
  std::string typed;
  std::vector<int> expected;
  for (std::size_t i = 0; i < size && i < 64; ++i) {
    const std::uint8_t b = data[i];
    if (b >= 0x20 && b < 0x7f) {
      typed += static_cast<char>(b);
      expected.push_back(b);
    } else {
      const KeySequence& k = terminalKeys()[b % terminalKeys().size()];
      typed += k.bytes;
      expected.push_back(k.key);
    }
  }
  if (size > 0 && data[size - 1] == 0x1b) {
    typed += '\x1b';
    expected.push_back(platform::kKeyEsc);
  }
  FUZZ_CHECK(typeBytes(typed) == expected);
  return 0;
}
