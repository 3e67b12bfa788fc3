#include "TextRepair.h"

#include <gtest/gtest.h>

using qelsp::ValidUtf8;

namespace
{
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct Case
{
    const char* what;
    std::string in;
    std::string out;
};

TEST(TextRepair, KeepsValidTextAndReplacesEachIllFormedPartOnce)
{
    const Case cases[] = {
        {"ASCII with a NUL", std::string("CPU\0Fan", 7), std::string("CPU\0Fan", 7)},
        {"two, three and four bytes", "\xC2\xB0" "C \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC2\xB0" "C \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"Latin-1 degree sign", "45\xB0" "C", "45" + R + "C"},
        {"stray continuation bytes", "a\x80\xBF" "b", "a" + R + R + "b"},
        {"sequence cut off at the end", "Fan \xE2\x82", "Fan " + R},
        {"sequence cut off before ASCII", "\xF0\x9F\x98" "A", R + "A"},
        {"overlong slash", "\xC0\xAF", R + R},
        {"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"bytes never in UTF-8", "\xF8\xFF\xFE", R + R + R},
        {"lead byte followed by a lead byte", "\xC3\xC3\xA9", R + "\xC3\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidUtf8(c.in), c.out) << c.what;
}
}
