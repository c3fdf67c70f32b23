#include "platform/screen_writer.h"

#include <cstddef>
#include <cstring>

namespace platform {

namespace {

constexpr int kNormal = 7;
// A cell whose content on the terminal is not known: never equal to a model cell.
constexpr ScreenCell kUnknown{.ch = 0, .color = 0xFF};

bool sameRow(const ScreenImage& a, int rowA, const ScreenImage& b, int rowB) {
  static_assert(sizeof(ScreenCell) == 2, "cells compare as bytes");
  return std::memcmp(&a[static_cast<std::size_t>(rowA * kScreenCols)],
                     &b[static_cast<std::size_t>(rowB * kScreenCols)],
                     kScreenCols * sizeof(ScreenCell)) == 0;
}

ScreenCell& cellOf(ScreenImage& image, int row, int col) {
  return image[static_cast<std::size_t>(row * kScreenCols + col)];
}

}  // namespace

void ScreenWriter::moveTo(const TerminalStrings& t, int row, int col, std::string* out) {
  if (row_ == row && col_ == col) {
    return;
  }
  *out += t.moveTo(row, col);
  row_ = row;
  col_ = col;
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
  for (int by = 1; by <= bottom - top; ++by) {
    bool moved = true;
    for (int row = top; row + by <= bottom && moved; ++row) {
      moved = sameRow(cells, row, shown_, row + by);
    }
    if (!moved) {
      continue;
    }
    // In normal colours, so that the rows that come in are blank on black.
    if (attr_ != kNormal) {
      *out += t.attributes[kNormal];
      attr_ = kNormal;
    }
    *out += t.scrollRegion(top, bottom);
    row_ = -1;
    moveTo(t, bottom, 0, out);
    for (int i = 0; i < by; ++i) {
      *out += t.scrollUp;
    }
    *out += t.scrollRegion(0, t.rows - 1);
    row_ = -1;
    std::memmove(
        &cellOf(shown_, top, 0), &cellOf(shown_, top + by, 0),
        static_cast<std::size_t>((bottom - top + 1 - by) * kScreenCols) * sizeof(ScreenCell));
    // The rows that came in are blank, but every cell is written all the same:
    // a terminal tells a blank it was sent from one it cleared (the end of a
    // line, as a screen capture shows it).
    for (int row = bottom - by + 1; row <= bottom; ++row) {
      for (int col = 0; col < kScreenCols; ++col) {
        cellOf(shown_, row, col) = kUnknown;
      }
    }
    return;
  }
}

void ScreenWriter::update(const TerminalStrings& t, const ScreenImage& cells, int row, int col,
                          std::string* out) {
  // Room for a few changed rows without growing on the way.
  out->reserve(out->size() + 4096);
  if (!valid_) {
    *out += t.attributes[kNormal];
    *out += t.clearScreen;
    attr_ = kNormal;
    row_ = -1;
    for (ScreenCell& c : shown_) {
      c = kUnknown;
    }
    valid_ = true;
  } else {
    scrollLike(t, cells, out);
  }
  for (int r = 0; r < kScreenRows; ++r) {
    if (sameRow(cells, r, shown_, r)) {
      continue;
    }
    const ScreenCell* want = &cells[static_cast<std::size_t>(r * kScreenCols)];
    const ScreenCell* have = &cellOf(shown_, r, 0);
    for (int c = 0; c < kScreenCols; ++c) {
      const ScreenCell cell = want[c];
      if (cell.ch == have[c].ch && cell.color == have[c].color) {
        continue;
      }
      if (row_ != r || col_ != c) {
        moveTo(t, r, c, out);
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
      // The last column leaves the cursor where terminals differ.
      col_ = c + 1 < kScreenCols ? c + 1 : -1;
      if (col_ < 0) {
        row_ = -1;
      }
    }
    // Only the rows that changed are copied: a stream changes a few of them.
    std::memcpy(&cellOf(shown_, r, 0), want, kScreenCols * sizeof(ScreenCell));
  }
  moveTo(t, row, col, out);
}

}  // namespace platform
