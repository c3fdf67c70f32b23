// Reading numbers and number lists from option and control texts.
#pragma once

#include <string_view>
#include <vector>

namespace sim {

// One finite decimal number, the whole text.
[[nodiscard]] bool parseNumber(std::string_view text, double* value);

// Numbers separated by commas and/or blanks; false when any item is not a number
// or the count differs from wanted (0 takes any count).
[[nodiscard]] bool parseNumbers(std::string_view text, std::size_t wanted,
                                std::vector<double>* values);

}  // namespace sim
