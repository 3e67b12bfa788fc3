/*
 * Compares names byte by byte, folding only a to z, so the locale plays no part and bytes outside
 * ASCII must match exactly.
 */
#include "CimName.h"

#include <cstddef>

namespace qelsp::cimxml
{
namespace
{
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
}

bool CimNamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

bool CimNamesEqual(std::string_view a, const char* b)
{
    // The end of b is tested first, so a longer a cannot read past the NUL.
    for (char c : a)
        if (*b == '\0' || Upper(*b++) != Upper(c))
            return false;
    return *b == '\0';
}
}
