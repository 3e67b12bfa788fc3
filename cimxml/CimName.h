#ifndef QELSP_CIMXML_CIMNAME_H
#define QELSP_CIMXML_CIMNAME_H

#include <string_view>

namespace qelsp::cimxml
{
// CIM names (classes, properties, methods, parameters) compare without regard to ASCII letter case.
bool CimNamesEqual(std::string_view a, std::string_view b);
// The same against a NUL-terminated name, which is not measured first.
bool CimNamesEqual(std::string_view a, const char* b);
}

#endif
