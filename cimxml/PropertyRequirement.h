#ifndef QELSP_CIMXML_PROPERTYREQUIREMENT_H
#define QELSP_CIMXML_PROPERTYREQUIREMENT_H

#include "CimType.h"

namespace qelsp::cimxml
{
// A property an instance must carry, not NULL, with this type, for its reader to use it.
struct PropertyRequirement
{
    const char* name;
    CimType type;
    bool isArray;
};
}

#endif
