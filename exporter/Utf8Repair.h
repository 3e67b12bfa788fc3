#ifndef QELSP_EXPORTER_UTF8REPAIR_H
#define QELSP_EXPORTER_UTF8REPAIR_H

#include <string>

namespace qelsp
{
// The text with every byte that does not belong to a well-formed UTF-8 sequence (stray
// continuation bytes, truncated or overlong sequences, surrogates, code points above U+10FFFF)
// replaced by U+FFFD. Firmware strings are not promised to be UTF-8; exposition text must be.
std::string RepairUtf8(const std::string& text);
}

#endif
