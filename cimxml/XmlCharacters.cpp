/*
 * Decides byte by byte whether UTF-8 text holds characters that XML 1.0 permits.
 */
#include "XmlCharacters.h"

namespace qelsp::cimxml
{
bool IsXmlCharacter(std::uint32_t code)
{
    return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff) ||
           (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
}

std::size_t XmlCharacterLength(const unsigned char* at, std::size_t left)
{
    if (left == 0)
        return 0;
    const unsigned char lead = at[0];
    if (lead < 0x80)
        return IsXmlCharacter(lead) ? 1 : 0;
    std::size_t length;
    std::uint32_t code;
    // C0, C1 and F5 upwards are left out: they could only start overlong forms or codes beyond
    // U+10FFFF.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, code = lead & 0x1fu;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, code = lead & 0x0fu;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, code = lead & 0x07u;
    else
        return 0;
    if (left < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        if ((at[i] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (at[i] & 0x3fu);
    }
    // Indexed by length. E2 82 AC gives 0x20AC and passes as 3; E0 80 80 gives 0, below 0x800, and
    // is refused.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return code >= smallest[length] && IsXmlCharacter(code) ? length : 0;
}
}
