/*
 * Looks a property up by scanning the list in order; the first match wins.
 */
#include "CimInstance.h"

#include "CimName.h"

namespace qelsp::cimxml
{
const CimProperty* CimInstance::Find(std::string_view propertyName) const
{
    for (const CimProperty& property : properties)
        if (CimNamesEqual(property.name, propertyName))
            return &property;
    return nullptr;
}
}
