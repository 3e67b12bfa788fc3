/*
 * Table-driven checks of two text helpers: ValidUtf8, which must return well-formed UTF-8 whatever
 * bytes it gets, and QuotedExcerpt, which shortens text for display between quotes. Each test
 * walks its table and compares exact bytes, and a failure prints the row's description.
 */
#include "TextRepair.h"

#include <gtest/gtest.h>

using qelsp::QuotedExcerpt;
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
    // A truncated but so far valid sequence becomes one R (E2 82 at the end), while ED A0 80 gives
    // three: A0 may not follow ED, so each byte fails alone. Literals are split before C, A or b
    // because a hex escape would swallow those letters as digits.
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

TEST(TextRepair, AnExcerptIsCutBeforeACharacterItWouldSplit)
{
    // The limit counts input bytes, not the quotes or dots. With limit 3, 45 C2 B0 C would be cut
    // inside the degree sign, so only the 2 bytes before it stay.
    const struct
    {
        const char* what;
        std::string in;
        size_t longest;
        std::string out;
    } cases[] = {
        {"ASCII", "CPU Fan", 3, "\"CPU...\""},
        {"short enough", "CPU Fan", 7, "\"CPU Fan\""},
        {"control characters", "a\nb\x7F", 8, "\"a?b?\""},
        {"two bytes, cut after the first", "45\xC2\xB0" "C", 3, "\"45...\""},
        {"three bytes, cut after the first", "a\xE2\x82\xAC", 2, "\"a...\""},
        {"three bytes, cut after the second", "a\xE2\x82\xAC", 3, "\"a...\""},
        {"three bytes, whole", "a\xE2\x82\xAC!", 4, "\"a\xE2\x82\xAC...\""},
        {"four bytes, cut after the third", "ab\xF0\x9F\x98\x80", 5, "\"ab...\""},
        {"four bytes, the cut before it", "ab\xF0\x9F\x98\x80", 2, "\"ab...\""},
        {"a character at the very start", "\xC2\xB0", 1, "\"...\""},
        {"stray continuation bytes are no character", "ab\x80\x80\x80\x80\x80", 4, "\"ab\x80\x80...\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuotedExcerpt(c.in, c.longest), c.out) << c.what;
}
}
