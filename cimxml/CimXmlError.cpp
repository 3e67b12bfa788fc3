#include "CimXmlError.h"

namespace qelsp::cimxml
{
void CimXmlError::Throw(const XmlElement& element, const std::string& what)
{
    throw CimXmlError(element.Describe() + ": " + what);
}

const std::string& CimXmlError::RequiredAttribute(const XmlElement& element, std::string_view name)
{
    const std::string* value = element.Attribute(name);
    if (!value || value->empty())
        Throw(element, "no " + std::string(name) + " attribute");
    return *value;
}

void CimXmlError::ExpectName(const XmlElement& element, std::string_view name)
{
    if (element.name != name)
        throw CimXmlError(element.Describe() + ": " + std::string(name) + " expected");
}
}
