#include "TextRepair.h"

namespace qelsp
{
namespace
{
const char Replacement[] = "\xEF\xBF\xBD";

struct SequenceRule
{
    unsigned char firstLow, firstHigh;    // lead bytes this rule covers
    unsigned char secondLow, secondHigh;  // the second byte's range: excludes overlongs and surrogates
    size_t length;
};

// The well-formed byte sequences of UTF-8 beyond ASCII.
const SequenceRule Rules[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2},
    {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3},
    {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4},
    {0xF4, 0xF4, 0x80, 0x8F, 4},
};

const SequenceRule* RuleFor(unsigned char lead)
{
    for (const SequenceRule& rule : Rules)
        if (lead >= rule.firstLow && lead <= rule.firstHigh)
            return &rule;
    return nullptr;
}

// How many bytes from 'at' form a well-formed sequence under the rule, or the length of its
// well-formed start (at least 1) when it breaks off.
size_t WellFormedLength(const std::string& text, size_t at, const SequenceRule& rule, bool& complete)
{
    size_t length = 1;
    for (; length < rule.length && at + length < text.size(); ++length)
    {
        const auto byte = static_cast<unsigned char>(text[at + length]);
        const bool fits = length == 1 ? byte >= rule.secondLow && byte <= rule.secondHigh
                                      : byte >= 0x80 && byte <= 0xBF;
        if (!fits)
            break;
    }
    complete = length == rule.length;
    return length;
}

bool IsContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Where to cut the text to at most `longest` bytes: before a character of several bytes that the
// cut would split, else at `longest` (also inside bytes that form no character).
size_t CutBefore(const std::string& text, size_t longest)
{
    if (text.size() <= longest)
        return text.size();
    size_t lead = longest;
    while (lead > 0 && longest - lead < 3 && IsContinuation(text[lead]))
        --lead;
    const SequenceRule* rule = RuleFor(static_cast<unsigned char>(text[lead]));
    return lead < longest && rule != nullptr && rule->length > longest - lead ? lead : longest;
}
}

std::string ValidUtf8(const std::string& text)
{
    std::string valid;
    valid.reserve(text.size());
    size_t at = 0;
    while (at < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80)
        {
            valid += static_cast<char>(lead);
            ++at;
            continue;
        }
        const SequenceRule* rule = RuleFor(lead);
        bool complete = false;
        const size_t length = rule != nullptr ? WellFormedLength(text, at, *rule, complete) : 1;
        if (complete)
            valid.append(text, at, length);
        else
            valid += Replacement;
        at += length;
    }
    return valid;
}

std::string QuotedExcerpt(const std::string& text, size_t longest)
{
    const size_t cut = CutBefore(text, longest);
    std::string shown = "\"";
    for (size_t i = 0; i < cut; ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        shown += c < 0x20 || c == 0x7F ? '?' : text[i];
    }
    return shown + (text.size() > longest ? "...\"" : "\"");
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}
}
