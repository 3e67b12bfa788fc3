#ifndef QELSP_CIMXML_CIMTYPE_H
#define QELSP_CIMXML_CIMTYPE_H

#include <optional>
#include <string>
#include <string_view>

namespace qelsp::cimxml
{
// The CIM data types as CIM-XML names them in TYPE attributes.
enum class CimType
{
    Boolean,
    String,
    Char16,
    DateTime,
    Uint8,
    Sint8,
    Uint16,
    Sint16,
    Uint32,
    Sint32,
    Uint64,
    Sint64,
    Real32,
    Real64,
    Reference,
};

// nullopt for a name that is no CIM type (names compare exactly, as CIM-XML writes them).
std::optional<CimType> CimTypeFromName(std::string_view name);
const char* CimTypeName(CimType type);
bool IsIntegerType(CimType type);

// The value as it is kept: surrounding white space dropped for every type but string and char16,
// whose white space is data. Empty when the text is a valid value of the type, otherwise why not.
std::string NormaliseCimValue(CimType type, std::string& text);
}

#endif
