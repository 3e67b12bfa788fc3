#ifndef QELSP_CIMXML_CIMOBJECTREADER_H
#define QELSP_CIMXML_CIMOBJECTREADER_H

#include "CimInstance.h"
#include "CimInstancePath.h"
#include "CimXmlLimits.h"
#include "PropertyRequirement.h"
#include "XmlElement.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelsp::cimxml
{
// Reads the object elements of CIM-XML (instances, instance names, references, property values)
// from a parsed document into plain values. Throws CimXmlError, naming the element and where it
// is, for anything that is not as CIM-XML defines it or is past the limits. QUALIFIER elements
// are skipped: a monitoring client asks for none and some object managers send them anyway.
// Given a property list, an instance is read for those properties alone: the others are passed
// over unread, whatever the object manager sends.
class CimObjectReader
{
public:
    explicit CimObjectReader(const CimXmlLimits& limits, std::vector<std::string> propertyList = {})
        : m_Limits(limits), m_PropertyList(std::move(propertyList))
    {
    }

    CimInstance ReadInstance(const XmlElement& instance) const;           // INSTANCE
    CimInstance ReadNamedInstance(const XmlElement& namedInstance) const; // VALUE.NAMEDINSTANCE
    CimInstancePath ReadInstanceName(const XmlElement& instanceName) const; // INSTANCENAME
    CimInstancePath ReadReference(const XmlElement& reference) const;       // VALUE.REFERENCE

    // Throws unless the instance has each property, not NULL, with the type required.
    static void Require(const CimInstance& instance, const std::vector<PropertyRequirement>& required);

private:
    bool AskedFor(std::string_view propertyName) const;
    CimProperty ReadProperty(const XmlElement& property, std::string_view name) const;
    void ReadArray(const XmlElement& valueArray, CimProperty& property) const;
    CimKeyBinding ReadKeyBinding(const XmlElement& keyBinding) const;
    std::string ReadNamespace(const XmlElement& localNamespacePath) const;
    static CimType ReadType(const XmlElement& element);
    static std::string ReadValue(const XmlElement& value, CimType type);

    CimXmlLimits m_Limits;
    std::vector<std::string> m_PropertyList;
};
}

#endif
