#include "platform/screen_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

constexpr int kNormal = 7;
// A cell whose content on the terminal is not known: never equal to a model cell.
constexpr ScreenCell kUnknown{.ch = 0, .color = 0xFF};
constexpr ScreenCell kBlank{.ch = ' ', .color = kNormal};
// A scroll must spare more rows than this to be worth its own bytes.
constexpr int kScrollWorth = 1;

static_assert(sizeof(ScreenCell) == 2, "cells compare as bytes");

const ScreenCell* rowOf(const ScreenImage& image, int row) {
  return &image[static_cast<std::size_t>(row * kScreenCols)];
}

ScreenCell* rowOf(ScreenImage& image, int row) {
  return &image[static_cast<std::size_t>(row * kScreenCols)];
}

bool sameRow(const ScreenImage& a, int rowA, const ScreenImage& b, int rowB) {
  return std::memcmp(rowOf(a, rowA), rowOf(b, rowB), kScreenCols * sizeof(ScreenCell)) == 0;
}

bool blankRow(const ScreenImage& image, int row) {
  const ScreenCell* cells = rowOf(image, row);
  for (int c = 0; c < kScreenCols; ++c) {
    if (!(cells[c] == kBlank)) {
      return false;
    }
  }
  return true;
}

// A row's cells as one number, so that rows are compared at the cost of one
// comparison each when a scroll is looked for.
std::uint64_t rowHash(const ScreenImage& image, int row) {
  const ScreenCell* cells = rowOf(image, row);
  std::uint64_t h = 0x9E3779B97F4A7C15u;
  for (int c = 0; c < kScreenCols; c += 4) {
    std::uint64_t word = 0;
    std::memcpy(&word, cells + c, sizeof word);
    h = (h ^ word) * 0x100000001B3u;
    h ^= h >> 29;
  }
  return h;
}

}  // namespace

void ScreenWriter::moveTo(const TerminalStrings& t, int row, int col, std::string* out) {
  if (row_ == row && col_ == col) {
    return;
  }
  if (col == 0 && row_ >= 0 && !t.carriageReturn.empty()) {
    if (row_ == row) {
      *out += t.carriageReturn;
      col_ = 0;
      return;
    }
    // A line feed moves down without scrolling except at the region's bottom
    // row and the window's last.
    if (row == row_ + 1 && !t.cursorDown.empty() && regionBottom_ >= 0 && row_ != regionBottom_ &&
        row_ < t.rows - 1) {
      *out += t.carriageReturn;
      *out += t.cursorDown;
      row_ = row;
      col_ = 0;
      return;
    }
  }
  *out += t.moveTo(row, col);
  row_ = row;
  col_ = col;
}

void ScreenWriter::setRegion(const TerminalStrings& t, int top, int bottom, std::string* out) {
  if (regionTop_ == top && regionBottom_ == bottom) {
    return;
  }
  *out += t.scrollRegion(top, bottom);
  regionTop_ = top;
  regionBottom_ = bottom;
  row_ = -1;
  col_ = -1;
}

void ScreenWriter::drawRow(const TerminalStrings& t, const ScreenCell* want, int row,
                           std::string* out) {
  ScreenCell* have = rowOf(shown_, row);
  for (int c = 0; c < kScreenCols; ++c) {
    const ScreenCell cell = want[c];
    if (cell == have[c]) {
      continue;
    }
    if (row_ != row || col_ != c) {
      // The cells up to this one sent again where that is shorter than moving
      // the cursor: they show the same, in the attributes set now.
      bool resent = false;
      if (row_ == row && col_ >= 0 && col_ < c) {
        const std::string move = t.moveTo(row, c);
        std::size_t bytes = 0;
        bool same = true;
        for (int g = col_; g < c && same; ++g) {
          same = have[g] == want[g] && want[g].color == attr_;
          bytes += t.glyphs[want[g].ch].size();
        }
        if (same && bytes < move.size()) {
          for (int g = col_; g < c; ++g) {
            *out += t.glyphs[want[g].ch];
          }
          col_ = c;
          resent = true;
        }
      }
      if (!resent) {
        moveTo(t, row, c, out);
      }
    }
    if (attr_ != cell.color) {
      *out += t.attributes[cell.color];
      attr_ = cell.color;
    }
    const std::string& glyph = t.glyphs[cell.ch];
    if (glyph.size() == 1) {
      out->push_back(glyph[0]);
    } else {
      *out += glyph;
    }
    have[c] = cell;
    // The last column leaves the cursor where terminals differ.
    col_ = c + 1 < kScreenCols ? c + 1 : -1;
    if (col_ < 0) {
      row_ = -1;
    }
  }
}

void ScreenWriter::scrollLike(const TerminalStrings& t, const ScreenImage& cells,
                              std::string* out) {
  if (!t.canScroll) {
    return;
  }
  int top = 0;
  while (top < kScreenRows && sameRow(cells, top, shown_, top)) {
    ++top;
  }
  int bottom = kScreenRows - 1;
  while (bottom > top && sameRow(cells, bottom, shown_, bottom)) {
    --bottom;
  }
  int changed = 0;
  for (int r = top; r <= bottom; ++r) {
    changed += sameRow(cells, r, shown_, r) ? 0 : 1;
  }
  if (changed <= kScrollWorth + 1) {
    return;
  }
  // The band may also take in the unchanged row below it, the row of the
  // cursor: a line that ended scrolls the terminal where it is written, as its
  // own line feed would.
  const int lowest = bottom + 1 < kScreenRows ? bottom + 1 : bottom;
  std::uint64_t want[kScreenRows];
  std::uint64_t have[kScreenRows];
  for (int r = top; r <= lowest; ++r) {
    want[r] = rowHash(cells, r);
    have[r] = rowHash(shown_, r);
  }
  // The shift that leaves the fewest rows to draw: rows that moved up and still
  // differ (the last one of a stream is being written), and the rows that come
  // in at the bottom unless blank. A cursor movement or a new region costs a
  // little beside a row.
  int best = 0;
  int bestBottom = bottom;
  int bestCost = 0;
  for (int band = bottom; band <= lowest; ++band) {
    int fewest = changed - kScrollWorth;
    int shift = 0;
    for (int by = 1; by <= band - top; ++by) {
      int left = 0;
      for (int r = band - by + 1; r <= band && left < fewest; ++r) {
        left += blankRow(cells, r) ? 0 : 1;
      }
      for (int r = top; r + by <= band && left < fewest; ++r) {
        left += want[r] == have[r + by] && sameRow(cells, r, shown_, r + by) ? 0 : 1;
      }
      if (left < fewest) {
        fewest = left;
        shift = by;
      }
    }
    if (shift == 0) {
      continue;
    }
    const int cost =
        4 * fewest + (row_ == band ? 0 : 1) + (regionTop_ == top && regionBottom_ == band ? 0 : 1);
    if (best == 0 || cost < bestCost) {
      best = shift;
      bestBottom = band;
      bestCost = cost;
    }
  }
  if (best == 0) {
    return;
  }
  const int by = best;
  bottom = bestBottom;
  // The rows that move up but changed are drawn first, where they are now: the
  // end of a line that was being written goes on from the cursor.
  for (int r = top; r + by <= bottom; ++r) {
    if (!sameRow(cells, r, shown_, r + by)) {
      drawRow(t, rowOf(cells, r), r + by, out);
    }
  }
  setRegion(t, top, bottom, out);
  // In a black background, so that the rows that come in are blank on black.
  if (attr_ < 0 || (attr_ & 0x70) != 0) {
    *out += t.attributes[kNormal];
    attr_ = kNormal;
  }
  if (row_ != bottom) {
    moveTo(t, bottom, 0, out);
  }
  for (int i = 0; i < by; ++i) {
    *out += t.scrollUp;
  }
  // The row stays; the column is left unknown, for a terminal that adds a
  // carriage return to a line feed.
  row_ = bottom;
  col_ = -1;
  std::memmove(
      rowOf(shown_, top), rowOf(shown_, top + by),
      static_cast<std::size_t>((bottom - top + 1 - by) * kScreenCols) * sizeof(ScreenCell));
  for (int r = bottom - by + 1; r <= bottom; ++r) {
    ScreenCell* row = rowOf(shown_, r);
    for (int c = 0; c < kScreenCols; ++c) {
      row[c] = kBlank;
    }
  }
}

void ScreenWriter::update(const TerminalStrings& t, const ScreenImage& cells, int row, int col,
                          std::string* out) {
  // Room for a few changed rows without growing on the way.
  out->reserve(out->size() + 4096);
  if (!valid_) {
    *out += t.attributes[kNormal];
    attr_ = kNormal;
    regionTop_ = -1;
    regionBottom_ = -1;
    if (t.canScroll) {
      setRegion(t, 0, t.rows - 1, out);
    }
    *out += t.clearScreen;
    row_ = -1;
    col_ = -1;
    // A cleared screen is blank in normal colours; only the rest is drawn.
    const ScreenCell known = t.clearScreen.empty() ? kUnknown : kBlank;
    for (ScreenCell& c : shown_) {
      c = known;
    }
    valid_ = true;
  } else {
    scrollLike(t, cells, out);
  }
  for (int r = 0; r < kScreenRows; ++r) {
    if (!sameRow(cells, r, shown_, r)) {
      drawRow(t, rowOf(cells, r), r, out);
    }
  }
  moveTo(t, row, col, out);
}

void ScreenWriter::bell(const TerminalStrings& t, std::string* out) const {
  *out += t.bell;
}

void ScreenWriter::release(const TerminalStrings& t, std::string* out) {
  if (!t.canScroll || (regionTop_ == 0 && regionBottom_ == t.rows - 1)) {
    return;
  }
  setRegion(t, 0, t.rows - 1, out);
}

}  // namespace platform
