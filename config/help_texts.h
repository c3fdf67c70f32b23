// The help texts of the setting panel: 23 entries of 50 characters each (filled
// with blanks on the right). The panel prints an entry whole from column 30; the
// parameter file writes an entry without its first five characters as the
// comment of a line.
#pragma once

#include <string>

namespace config {

inline constexpr int kHelpTextCount = 23;
inline constexpr int kHelpTextWidth = 50;

// The 50-character text of entry index (0..22); an index outside the table gives
// the empty text.
const std::string& helpText(int index);

}  // namespace config
