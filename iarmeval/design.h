// The magnetizing design: the unit field direction of each magnetizing
// direction in specimen coordinates. Two are built in, three directions
// (+x, +y, +z) and six (+x, +y, +z, then x + y, y + z, z + x normalized), the
// directions the magnetizer of the measuring setup uses. A laboratory whose
// magnetizer is set up otherwise describes its own in a design file
// (docs/formats.md): declination and inclination of each direction.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "iarmeval/dat_line.h"

namespace iarmeval {

using Vec3 = std::array<double, 3>;

struct Design {
  std::string label;   // says in a report which design was used
  int directions = 0;  // 3 or 6
  std::array<Vec3, maxDirections> field{};
};

// The built-in design of 3 or 6 directions.
Design builtInDesign(int directions);

// The designs a run uses: the built-in ones unless a design file replaced one
// or both.
struct DesignSet {
  Design three = builtInDesign(3);
  Design six = builtInDesign(6);
};

// Unit vector of declination and inclination in degrees (x = north, y = east,
// z = down).
Vec3 unitVector(double declination, double inclination);

// Reads the text of a design file named name (for the labels and messages).
// Replaces the designs the file gives; on failure fills err with the name, the
// line number and what is wrong, and leaves set unchanged.
[[nodiscard]] bool readDesignText(std::string_view text, const std::string& name, DesignSet* set,
                                  std::string* err);

// The same for a file on disk; a missing, unreadable or oversized file fails.
[[nodiscard]] bool readDesignFile(const std::string& path, DesignSet* set, std::string* err);

}  // namespace iarmeval
