// Messages of the data files on the ORVIK screen. A file that cannot be written is
// reported at once, on rows 23 and 24, and the operator acknowledges it with a key,
// so that no failed save passes unnoticed.
#pragma once

#include <string_view>

#include "console/console.h"

namespace orvik {

// Row 23: "### " and the text in colour 12, a beep; row 24: "--> Press any key to
// continue"; waits for a key, then blanks both rows. A text too long for row 23
// is broken at a blank and begins on row 22, which is put back after the key;
// one too long for two rows keeps its end (the reason) after "...". The cursor
// goes back to where it was.
void reportFileFailure(console::Console& con, std::string_view text);

}  // namespace orvik
