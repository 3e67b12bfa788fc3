#ifndef QELSP_CIMXML_CIMNAME_H
#define QELSP_CIMXML_CIMNAME_H

#include <string_view>

namespace qelsp::cimxml
{
// CIM names (classes, properties, methods, parameters) compare without regard to ASCII letter case.
bool CimNamesEqual(std::string_view a, std::string_view b);
// The same against a NUL-terminated name, which is not measured first.
bool CimNamesEqual(std::string_view a, const char* b);

// Exactly equal, letter case included (XML element and attribute names, CIM type names): a
// NUL-terminated name, which is not measured first, against another.
inline bool NameIs(const char* name, std::string_view wanted)
{
    for (const char c : wanted)
        if (*name++ != c)
            return false;
    return *name == '\0';
}
}

#endif
