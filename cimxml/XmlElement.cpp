#include "XmlElement.h"

namespace qelsp::cimxml
{
std::string XmlPosition::Describe() const
{
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(byte) + ")";
}

const std::string* XmlElement::Attribute(std::string_view attributeName) const
{
    for (const auto& attribute : attributes)
        if (attribute.first == attributeName)
            return &attribute.second;
    return nullptr;
}

std::string XmlElement::Describe() const
{
    return name + " at " + where.Describe();
}
}
