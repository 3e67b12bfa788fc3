#ifndef QELSP_CIMXML_CIMPROPERTY_H
#define QELSP_CIMXML_CIMPROPERTY_H

#include "CimInstancePath.h"
#include "CimType.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qelsp::cimxml
{
// One property of an instance as plain values. NULL (no value in the document) is isNull; an
// array may also hold NULL elements.
struct CimProperty
{
    std::string name;
    CimType type = CimType::String;
    bool isArray = false;
    bool isNull = true;
    std::string value;                               // a scalar that is not NULL
    std::vector<std::optional<std::string>> values;  // an array that is not NULL
    std::shared_ptr<const CimInstancePath> reference; // a reference that is not NULL

    // The value of a non-NULL scalar of an integer type (uint64 values past the int64 range
    // excepted); nullopt otherwise.
    std::optional<std::int64_t> AsInteger() const;
    // The value of a non-NULL boolean scalar; nullopt otherwise.
    std::optional<bool> AsBoolean() const;
};
}

#endif
