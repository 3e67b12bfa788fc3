/*
 * Copies text while replacing bytes that are not part of well-formed UTF-8. RepairUtf8 asks
 * SequenceLength at each position and either copies the whole sequence or replaces a single byte.
 */
#include "Utf8Repair.h"

namespace qelsp
{
namespace
{
const char Replacement[] = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at text[at], or 0 when none starts there.
size_t SequenceLength(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    }
    else
        return 0;
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // is not read past it.
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}
}

std::string RepairUtf8(const std::string& text)
{
    std::string repaired;
    repaired.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        const size_t length = SequenceLength(text, at);
        if (length == 0)
        {
            repaired += Replacement;
            // Advances one byte only, so a valid character after a broken lead survives: E2 82 41
            // gives two replacements, then "A".
            ++at;
            continue;
        }
        repaired.append(text, at, length);
        at += length;
    }
    return repaired;
}
}
