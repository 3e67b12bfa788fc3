/*
 * Builds the faults that stop the reading of a document, each message beginning with the element's
 * own description.
 */
#include "CimXmlError.h"

namespace qelsp::cimxml
{
void CimXmlError::Throw(const XmlElement& element, const std::string& what)
{
    throw CimXmlError(element.Describe() + ": " + what);
}

std::string_view CimXmlError::RequiredAttribute(const XmlElement& element, std::string_view name)
{
    const std::optional<std::string_view> value = element.Attribute(name);
    // An empty attribute counts as a missing one, so callers can rely on a non-empty value.
    if (!value || value->empty())
        Throw(element, "no " + std::string(name) + " attribute");
    return *value;
}

void CimXmlError::ExpectName(const XmlElement& element, std::string_view name)
{
    if (!element.Is(name))
        throw CimXmlError(element.Describe() + ": " + std::string(name) + " expected");
}
}
