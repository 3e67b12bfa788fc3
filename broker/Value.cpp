/*
 * Builds typed values, compares them and prints them. The numeric and array factories check that
 * the type code belongs to their kind, and numbers are cut to the width of their type before they
 * are stored. KindOf maps a type code to its kind for both the factories and operator==, so the
 * two agree on which member holds the content. Nullness is held apart from the type, so a null
 * value still knows its type.
 */
#include "qelbroker/Value.h"

#include "qelbroker/InstanceRecord.h"
#include "qelbroker/MofPrinter.h"
#include "qelbroker/PathRecord.h"

#include <ostream>
#include <stdexcept>

namespace qel::broker {

namespace {

// Drops the bits above the type's width: 300 as CMPI_uint8 becomes 44. Without this, 300 and 44
// would compare as different CMPI_uint8 values, because operator== looks at all of m_Bits.
std::uint64_t CutUnsigned(CMPIType type, std::uint64_t value)
{
    switch (type) {
    case CMPI_uint8:
        return static_cast<std::uint8_t>(value);
    case CMPI_uint16:
        return static_cast<std::uint16_t>(value);
    case CMPI_uint32:
        return static_cast<std::uint32_t>(value);
    default:
        return value;
    }
}

// Wraps to the narrow type and extends the sign again: 200 as CMPI_sint8 becomes -56.
std::int64_t CutSigned(CMPIType type, std::int64_t value)
{
    switch (type) {
    case CMPI_sint8:
        return static_cast<std::int8_t>(value);
    case CMPI_sint16:
        return static_cast<std::int16_t>(value);
    case CMPI_sint32:
        return static_cast<std::int32_t>(value);
    default:
        return value;
    }
}

void Require(bool typeFits, const char* factory)
{
    if (!typeFits) {
        throw std::invalid_argument(std::string("Value::") + factory + ": type code of another kind");
    }
}

}  // namespace

Value::Kind Value::KindOf(CMPIType type)
{
    // An array code is judged by its element: an array of CMPI_uint8 is Array, while one of
    // CMPI_null or of an unlisted type is Other and is refused by the Array factory.
    if ((type & CMPI_ARRAY) != 0) {
        const Kind element = KindOf(static_cast<CMPIType>(type & ~CMPI_ARRAY));
        return element == Kind::Null || element == Kind::Other ? Kind::Other : Kind::Array;
    }
    switch (type) {
    case CMPI_null:
        return Kind::Null;
    case CMPI_boolean:
        return Kind::Boolean;
    case CMPI_char16:
        return Kind::Char16;
    case CMPI_uint8:
    case CMPI_uint16:
    case CMPI_uint32:
    case CMPI_uint64:
        return Kind::Unsigned;
    case CMPI_sint8:
    case CMPI_sint16:
    case CMPI_sint32:
    case CMPI_sint64:
        return Kind::Signed;
    case CMPI_real32:
    case CMPI_real64:
        return Kind::Real;
    case CMPI_chars:
    case CMPI_string:
        return Kind::Text;
    case CMPI_dateTime:
        return Kind::DateTime;
    case CMPI_ref:
        return Kind::Ref;
    case CMPI_instance:
        return Kind::Instance;
    default:
        return Kind::Other;
    }
}

Value::Value()
    : Value(CMPI_null)
{
    // Needed because the constructor it delegates to marks the value as not null.
    m_bNull = true;
}

Value::Value(CMPIType type)
    : m_Type(type)
    , m_bNull(false)
    , m_Bits(0)
    , m_Real(0)
    , m_bInterval(false)
{
}

Value Value::Null(CMPIType type)
{
    Value value(type);
    value.m_bNull = true;
    return value;
}

Value Value::Boolean(bool flag)
{
    Value value(CMPI_boolean);
    value.m_Bits = flag ? 1 : 0;
    return value;
}

Value Value::Char16(CMPIChar16 character)
{
    Value value(CMPI_char16);
    value.m_Bits = character;
    return value;
}

Value Value::Unsigned(CMPIType type, std::uint64_t number)
{
    Require(KindOf(type) == Kind::Unsigned, "Unsigned");
    Value value(type);
    value.m_Bits = CutUnsigned(type, number);
    return value;
}

Value Value::Signed(CMPIType type, std::int64_t number)
{
    Require(KindOf(type) == Kind::Signed, "Signed");
    Value value(type);
    // Signed numbers share m_Bits in 64-bit two's complement form, so -1 is stored with all bits
    // set.
    value.m_Bits = static_cast<std::uint64_t>(CutSigned(type, number));
    return value;
}

Value Value::Real(CMPIType type, double number)
{
    Require(KindOf(type) == Kind::Real, "Real");
    Value value(type);
    // Rounded to float first, so 0.1 given as a double equals a real32 made from 0.1f.
    value.m_Real = type == CMPI_real32 ? static_cast<float>(number) : number;
    return value;
}

Value Value::Chars(std::string text)
{
    Value value(CMPI_chars);
    value.m_Text = std::move(text);
    return value;
}

Value Value::String(std::string text)
{
    Value value(CMPI_string);
    value.m_Text = std::move(text);
    return value;
}

Value Value::DateTime(std::uint64_t microseconds, bool interval)
{
    Value value(CMPI_dateTime);
    value.m_Bits = microseconds;
    value.m_bInterval = interval;
    return value;
}

Value Value::Ref(const PathRecord& path)
{
    Value value(CMPI_ref);
    // Copies of the value share this one constant record.
    value.m_pPath = std::make_shared<const PathRecord>(path);
    return value;
}

Value Value::Embedded(const InstanceRecord& instance)
{
    Value value(CMPI_instance);
    value.m_pInstance = std::make_shared<const InstanceRecord>(instance);
    return value;
}

Value Value::Array(CMPIType elementType, std::vector<Value> elements)
{
    Value value(static_cast<CMPIType>(elementType | CMPI_ARRAY));
    // Also rejects an element type that already carries the array flag, which the OR above would
    // hide.
    Require((elementType & CMPI_ARRAY) == 0 && KindOf(value.m_Type) == Kind::Array, "Array");
    for (const Value& element : elements) {
        // Types must match exactly; a null element passes if it was made with the element type.
        Require(element.Type() == elementType, "Array");
    }
    value.m_Elements = std::move(elements);
    return value;
}

const PathRecord& Value::Path() const
{
    // A value that holds no path yields one shared empty record, so the reference is valid either
    // way.
    static const PathRecord none;
    return m_pPath ? *m_pPath : none;
}

const InstanceRecord& Value::Instance() const
{
    static const InstanceRecord none;
    return m_pInstance ? *m_pInstance : none;
}

bool Value::operator==(const Value& other) const
{
    // Type comes before content: 5 as CMPI_uint8 differs from 5 as CMPI_uint16, and Chars differs
    // from String with the same text. Two nulls of one type are equal.
    if (m_Type != other.m_Type || m_bNull != other.m_bNull) {
        return false;
    }
    if (m_bNull) {
        return true;
    }
    switch (KindOf(m_Type)) {
    case Kind::Real:
        return m_Real == other.m_Real;
    case Kind::Text:
        return m_Text == other.m_Text;
    case Kind::DateTime:
        return m_Bits == other.m_Bits && m_bInterval == other.m_bInterval;
    case Kind::Ref:
        return Path() == other.Path();
    case Kind::Instance:
        return Instance() == other.Instance();
    case Kind::Array:
        return m_Elements == other.m_Elements;
    // Boolean, Char16, Unsigned and Signed values are held entirely in m_Bits.
    default:
        return m_Bits == other.m_Bits;
    }
}

std::ostream& operator<<(std::ostream& out, const Value& value)
{
    return out << MofPrinter::PrintValue(value);
}

}  // namespace qel::broker
