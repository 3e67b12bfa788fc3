#ifndef QEL_BROKER_VALUE_H
#define QEL_BROKER_VALUE_H

#include <cmpidt.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace qel::broker {

class PathRecord;
class InstanceRecord;

// One typed CIM value as the broker keeps it: a copy, never a pointer into provider memory.
// The CMPI type is kept exactly as the provider gave it (CMPI_chars and CMPI_string stay apart),
// so a test sees which one was used.
class Value
{
public:
    // What the payload of a type code is.
    enum class Kind { Null, Boolean, Char16, Unsigned, Signed, Real, Text, DateTime, Ref, Instance, Array, Other };
    static Kind KindOf(CMPIType type);

    Value();  // null, of type CMPI_null

    static Value Null(CMPIType type);
    static Value Boolean(bool value);
    static Value Char16(CMPIChar16 value);
    static Value Unsigned(CMPIType type, std::uint64_t value);  // CMPI_uint8 .. CMPI_uint64, cut to width
    static Value Signed(CMPIType type, std::int64_t value);     // CMPI_sint8 .. CMPI_sint64, cut to width
    static Value Real(CMPIType type, double value);             // CMPI_real32 or CMPI_real64
    static Value Chars(std::string text);
    static Value String(std::string text);
    static Value DateTime(std::uint64_t microseconds, bool interval);
    static Value Ref(const PathRecord& path);
    static Value Embedded(const InstanceRecord& instance);
    static Value Array(CMPIType elementType, std::vector<Value> elements);

    CMPIType Type() const { return m_Type; }
    bool IsNull() const { return m_bNull; }
    CMPIType ElementType() const { return static_cast<CMPIType>(m_Type & ~CMPI_ARRAY); }

    bool AsBoolean() const { return m_Bits != 0; }
    std::uint64_t AsUnsigned() const { return m_Bits; }  // also a char16 and a date-time's microseconds
    std::int64_t AsSigned() const { return static_cast<std::int64_t>(m_Bits); }
    double AsReal() const { return m_Real; }
    const std::string& Text() const { return m_Text; }  // chars and string
    bool IsInterval() const { return m_bInterval; }
    const std::vector<Value>& Elements() const { return m_Elements; }
    const PathRecord& Path() const;          // a ref; an empty path for anything else
    const InstanceRecord& Instance() const;  // an embedded instance; an empty one for anything else

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

private:
    explicit Value(CMPIType type);

    CMPIType m_Type;
    bool m_bNull;
    std::uint64_t m_Bits;  // boolean, char16, integers (signed ones sign-extended), date-time
    double m_Real;
    bool m_bInterval;
    std::string m_Text;
    std::vector<Value> m_Elements;
    std::shared_ptr<const PathRecord> m_pPath;
    std::shared_ptr<const InstanceRecord> m_pInstance;
};

// MOF form, so failing test expectations print readably.
std::ostream& operator<<(std::ostream& out, const Value& value);

}  // namespace qel::broker

#endif
