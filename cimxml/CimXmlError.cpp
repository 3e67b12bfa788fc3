#include "CimXmlError.h"

namespace qelsp::cimxml
{
void CimXmlError::Throw(const XmlElement& element, const std::string& what)
{
    throw CimXmlError(element.Describe() + ": " + what);
}

const std::string& CimXmlError::RequiredAttribute(const XmlElement& element, const char* name)
{
    const std::string* value = element.Attribute(name);
    if (!value || value->empty())
        Throw(element, std::string("no ") + name + " attribute");
    return *value;
}

void CimXmlError::ExpectName(const XmlElement& element, const char* name)
{
    if (element.name != name)
        throw CimXmlError(element.Describe() + ": " + name + " expected");
}
}
