#ifndef QELSP_CIMXML_XMLCHARACTERS_H
#define QELSP_CIMXML_XMLCHARACTERS_H

#include <cstddef>
#include <cstdint>

namespace qelsp::cimxml
{
// Whether XML 1.0 allows the character: tab, line feed, carriage return, and the rest of
// Unicode but the other control characters, the surrogates, U+FFFE and U+FFFF.
bool IsXmlCharacter(std::uint32_t code);

// The length of the UTF-8 sequence at `at`, of the `left` bytes there, that stands for a
// character XML allows; 0 when none does (overlong forms included).
std::size_t XmlCharacterLength(const unsigned char* at, std::size_t left);
}

#endif
