#ifndef QELSP_CIMXML_CIMINSTANCE_H
#define QELSP_CIMXML_CIMINSTANCE_H

#include "CimInstancePath.h"
#include "CimProperty.h"
#include "XmlElement.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelsp::cimxml
{
// One instance read from a document, with its path when the document gave one.
struct CimInstance
{
    std::string className;
    std::vector<CimProperty> properties;
    std::optional<CimInstancePath> path;
    XmlPosition where; // of its INSTANCE element, for messages about it

    // CIM names compare without regard to letter case. nullptr when the instance has no such
    // property (a property that is present may still be NULL).
    const CimProperty* Find(std::string_view propertyName) const;
};
}

#endif
