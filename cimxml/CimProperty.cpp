#include "CimProperty.h"

#include "CimName.h"

#include <cerrno>
#include <cstdlib>

namespace qelsp::cimxml
{
std::optional<std::int64_t> CimProperty::AsInteger() const
{
    if (isArray || isNull || !IsIntegerType(type))
        return std::nullopt;
    // Values were checked against their type when read; only uint64 can overflow here.
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(value.c_str(), &end, 10);
    if (errno != 0 || end == value.c_str() || *end != '\0')
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<bool> CimProperty::AsBoolean() const
{
    if (isArray || isNull || type != CimType::Boolean)
        return std::nullopt;
    return CimNamesEqual(value, "TRUE"); // checked to be TRUE or FALSE when read
}
}
