/*
 * Cleans, measures and pads text for aligned terminal columns, byte by byte on UTF-8 input.
 */
#include "TextOutput.h"

#include <cstdio>

namespace qelsp
{
std::string TerminalSafe(const std::string& text)
{
    std::string safe = text;
    for (char& c : safe)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Tested unsigned: where char is signed, UTF-8 bytes from 0x80 up would compare below 0x20
        // and be replaced.
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    return safe;
}

size_t DisplayWidth(const std::string& text)
{
    size_t width = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) // not a continuation byte
            ++width;
    return width;
}

std::string PadRight(const std::string& text, size_t width)
{
    const size_t used = DisplayWidth(text);
    // Comparing first keeps the unsigned subtraction from wrapping.
    return used >= width ? text : text + std::string(width - used, ' ');
}

std::string HandleText(unsigned long handle)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08lx", handle);
    return text;
}
}
