#ifndef QELSP_TEXTOUTPUT_H
#define QELSP_TEXTOUTPUT_H

#include <cstddef>
#include <string>

namespace qelsp
{
// Firmware text made safe for a terminal: control characters become '?', so a description
// cannot move the cursor or send escape sequences.
std::string TerminalSafe(const std::string& text);

// Columns the UTF-8 text takes on a terminal, counting one per character.
size_t DisplayWidth(const std::string& text);

// The text followed by blanks up to the width (never cut).
std::string PadRight(const std::string& text, size_t width);

// A handle as the library's users print it: eight lower-case hexadecimal digits.
std::string HandleText(unsigned long handle);
}

#endif
