#ifndef QELSP_PRESENTATION_TEXTREPAIR_H
#define QELSP_PRESENTATION_TEXTREPAIR_H

#include <string>

namespace qelsp
{
// The text as valid UTF-8. Firmware strings need not be: each maximal ill-formed subsequence
// (a stray byte, a cut-off sequence, an overlong form, a surrogate, a code point past U+10FFFF)
// becomes one U+FFFD, the way browsers and Prometheus clients decode it.
std::string ValidUtf8(const std::string& text);

// A peer's text for a log line or message: in double quotes, at most `longest` bytes of it
// ("..." marks the cut, which splits no character), control characters as '?', so that it
// cannot break the line.
std::string QuotedExcerpt(const std::string& text, size_t longest = 40);

// The text without the blanks, tabs and carriage returns around it: a line of a file that
// may have been written on any system.
std::string Trimmed(const std::string& text);
}

#endif
