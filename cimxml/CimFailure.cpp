/*
 * Puts failures into words for logs and messages. CimFailureKindName gives a short word for the
 * kind, CimStatusName looks a CIM status code up in a table, and Describe joins code, status name
 * and text in the form that suits the kind.
 */
#include "CimFailure.h"

#include <cstddef>

namespace qelsp::cimxml
{
namespace
{
// Index = status code; gaps are codes no standard assigns.
const char* const kStatusNames[] = {
    "CIM_ERR_OK",
    "CIM_ERR_FAILED",
    "CIM_ERR_ACCESS_DENIED",
    "CIM_ERR_INVALID_NAMESPACE",
    "CIM_ERR_INVALID_PARAMETER",
    "CIM_ERR_INVALID_CLASS",
    "CIM_ERR_NOT_FOUND",
    "CIM_ERR_NOT_SUPPORTED",
    "CIM_ERR_CLASS_HAS_CHILDREN",
    "CIM_ERR_CLASS_HAS_INSTANCES",
    "CIM_ERR_INVALID_SUPERCLASS",
    "CIM_ERR_ALREADY_EXISTS",
    "CIM_ERR_NO_SUCH_PROPERTY",
    "CIM_ERR_TYPE_MISMATCH",
    "CIM_ERR_QUERY_LANGUAGE_NOT_SUPPORTED",
    "CIM_ERR_INVALID_QUERY",
    "CIM_ERR_METHOD_NOT_AVAILABLE",
    "CIM_ERR_METHOD_NOT_FOUND",
    nullptr,
    nullptr,
    "CIM_ERR_NAMESPACE_NOT_EMPTY",
    "CIM_ERR_INVALID_ENUMERATION_CONTEXT",
    "CIM_ERR_INVALID_OPERATION_TIMEOUT",
    "CIM_ERR_PULL_HAS_BEEN_ABANDONED",
    "CIM_ERR_PULL_CANNOT_BE_ABANDONED",
    "CIM_ERR_FILTERED_ENUMERATION_NOT_SUPPORTED",
    "CIM_ERR_CONTINUATION_ON_ERROR_NOT_SUPPORTED",
    "CIM_ERR_SERVER_LIMITS_EXCEEDED",
    "CIM_ERR_SERVER_IS_SHUTTING_DOWN",
};
}

const char* CimFailureKindName(CimFailure::Kind kind)
{
    switch (kind)
    {
    case CimFailure::Kind::Setup:
        return "setup";
    case CimFailure::Kind::Transport:
        return "transport";
    case CimFailure::Kind::Http:
        return "http";
    case CimFailure::Kind::Cim:
        return "cim";
    case CimFailure::Kind::Document:
        return "document";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new kind is not handled.
    return "unknown";
}

const char* CimStatusName(long code)
{
    const std::size_t count = sizeof kStatusNames / sizeof kStatusNames[0];
    // Indexes run from 0 to 28. Codes 29 and -1 are turned away here; 18 and 19 pass and yield
    // nullptr from the table itself.
    if (code < 0 || static_cast<unsigned long>(code) >= count)
        return nullptr;
    return kStatusNames[code];
}

std::string CimFailure::Describe() const
{
    switch (kind)
    {
    case Kind::Cim:
    {
        // The name and the text are each left out when absent: code 5 without text gives "CIM
        // error 5 (CIM_ERR_INVALID_CLASS)", code 18 with text "x" gives "CIM error 18: x".
        const char* name = CimStatusName(code);
        return "CIM error " + std::to_string(code) + (name ? std::string(" (") + name + ")" : "") +
               (text.empty() ? "" : ": " + text);
    }
    case Kind::Http:
        return "HTTP " + std::to_string(code) + (text.empty() ? "" : ": " + text);
    case Kind::Transport:
        return "transport error " + std::to_string(code) + ": " + text;
    case Kind::Setup:
    case Kind::Document:
        // For these kinds the text stands alone, without the code.
        break;
    }
    return text;
}
}
