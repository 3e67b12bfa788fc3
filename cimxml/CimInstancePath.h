#ifndef QELSP_CIMXML_CIMINSTANCEPATH_H
#define QELSP_CIMXML_CIMINSTANCEPATH_H

#include "CimType.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelsp::cimxml
{
struct CimInstancePath;

// One key of an instance path: a plain value (KEYVALUE) or a reference to another instance.
struct CimKeyBinding
{
    enum class ValueType
    {
        String,
        Boolean,
        Numeric,
        Reference,
    };

    std::string name;
    ValueType valueType = ValueType::String;
    std::string value;                               // unless a reference
    std::optional<CimType> type;                     // when the document names it
    std::shared_ptr<const CimInstancePath> reference; // when a reference
};

// The name of an instance: class and keys, with namespace and host when the document gives them
// (empty otherwise, meaning the namespace of the request).
struct CimInstancePath
{
    std::string host;
    std::string nameSpace;
    std::string className;
    std::vector<CimKeyBinding> keys;
};
}

#endif
