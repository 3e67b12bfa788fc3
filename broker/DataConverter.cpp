/*
 * Converts between CMPIValue, the union a provider passes along with a type, and the broker's own
 * Value. Inward, Store calls ToValue, which settles nulls and plain text and leaves the rest to
 * ToScalar, where handles are resolved to the broker objects behind them. Outward, Find and At
 * call ToData, which makes a new broker object for a string, date, path, instance or array and
 * gives it to the calling thread's current scope, so the object lives no longer than that scope.
 */
#include "DataConverter.h"

#include "Array.h"
#include "BrokerState.h"
#include "DateTime.h"
#include "Instance.h"
#include "ObjectPath.h"
#include "Status.h"
#include "String.h"

namespace qel::broker {

namespace {

// The union has to be read through the member that was written, so the type picks the width. Types
// not listed are read as 64 bits, which is why the kind must be settled first.
std::uint64_t ReadUnsigned(const CMPIValue& value, CMPIType type)
{
    switch (type) {
    case CMPI_uint8:
        return value.uint8;
    case CMPI_uint16:
        return value.uint16;
    case CMPI_uint32:
        return value.uint32;
    default:
        return value.uint64;
    }
}

// Widening keeps the sign: a sint8 of -1 comes back as -1, where reading the same byte as uint8
// would give 255.
std::int64_t ReadSigned(const CMPIValue& value, CMPIType type)
{
    switch (type) {
    case CMPI_sint8:
        return value.sint8;
    case CMPI_sint16:
        return value.sint16;
    case CMPI_sint32:
        return value.sint32;
    default:
        return value.sint64;
    }
}

// The casts keep the low bits without a range check: 200 fits a uint8, but 300 would be stored as
// 44.
void WriteUnsigned(CMPIValue& value, CMPIType type, std::uint64_t number)
{
    switch (type) {
    case CMPI_uint8:
        value.uint8 = static_cast<CMPIUint8>(number);
        break;
    case CMPI_uint16:
        value.uint16 = static_cast<CMPIUint16>(number);
        break;
    case CMPI_uint32:
        value.uint32 = static_cast<CMPIUint32>(number);
        break;
    default:
        value.uint64 = number;
        break;
    }
}

void WriteSigned(CMPIValue& value, CMPIType type, std::int64_t number)
{
    switch (type) {
    case CMPI_sint8:
        value.sint8 = static_cast<CMPISint8>(number);
        break;
    case CMPI_sint16:
        value.sint16 = static_cast<CMPISint16>(number);
        break;
    case CMPI_sint32:
        value.sint32 = static_cast<CMPISint32>(number);
        break;
    default:
        value.sint64 = number;
        break;
    }
}

// A copy of the broker object behind `handle`; a null handle is a null value.
template <class T, class Enc, class Copy>
CMPIrc ReadObject(const Enc* handle, CMPIType type, Value& out, Copy copy)
{
    if (handle == nullptr) {
        out = Value::Null(type);
        return CMPI_RC_OK;
    }
    // Unlike a null handle, one that this broker did not make is an error, and `out` is left
    // untouched.
    const T* object = T::From(handle);
    if (object == nullptr) {
        return CMPI_RC_ERR_INVALID_HANDLE;
    }
    out = copy(*object);
    return CMPI_RC_OK;
}

}  // namespace

CMPIrc DataConverter::ToValue(const CMPIValue* value, CMPIType type, Value& out)
{
    const Value::Kind kind = Value::KindOf(type);
    // Tested before the null check, so an unsupported type is refused even when there is no value.
    if (kind == Value::Kind::Other) {
        return CMPI_RC_ERR_INVALID_DATA_TYPE;
    }
    if (value == nullptr || kind == Value::Kind::Null) {
        out = Value::Null(type);
        return CMPI_RC_OK;
    }
    // For CMPI_chars the pointer is the text itself, not a union holding a pointer, so this has to
    // come before `*value` is used.
    if (type == CMPI_chars) {
        out = Value::Chars(reinterpret_cast<const char*>(value));
        return CMPI_RC_OK;
    }
    return ToScalar(*value, type, out);
}

CMPIrc DataConverter::ToScalar(const CMPIValue& value, CMPIType type, Value& out)
{
    switch (Value::KindOf(type)) {
    case Value::Kind::Boolean:
        out = Value::Boolean(value.boolean != 0);
        return CMPI_RC_OK;
    case Value::Kind::Char16:
        out = Value::Char16(value.char16);
        return CMPI_RC_OK;
    case Value::Kind::Unsigned:
        out = Value::Unsigned(type, ReadUnsigned(value, type));
        return CMPI_RC_OK;
    case Value::Kind::Signed:
        out = Value::Signed(type, ReadSigned(value, type));
        return CMPI_RC_OK;
    case Value::Kind::Real:
        // A real32 is widened to double here, which is exact.
        out = Value::Real(type, type == CMPI_real32 ? value.real32 : value.real64);
        return CMPI_RC_OK;
    case Value::Kind::Text:
        return ReadObject<String>(value.string, type, out, [](const String& string) {
            return Value::String(string.Text());
        });
    case Value::Kind::DateTime:
        return ReadObject<DateTime>(value.dateTime, type, out, [](const DateTime& dateTime) {
            return Value::DateTime(dateTime.Microseconds(), dateTime.IsInterval());
        });
    case Value::Kind::Ref:
        return ReadObject<ObjectPath>(value.ref, type, out, [](const ObjectPath& path) {
            return Value::Ref(path.Record());
        });
    case Value::Kind::Instance:
        return ReadObject<Instance>(value.inst, type, out, [](const Instance& instance) {
            return Value::Embedded(instance.Record());
        });
    default:
        break;
    }
    // A null `array` means either a null handle or a foreign one, and ReadObject below tells them
    // apart. With the array bit masked off, CMPI_uint32A becomes CMPI_uint32, so passing an array
    // of CMPI_string under that type is a mismatch.
    const Array* array = Array::From(value.array);
    if (array != nullptr && (type & ~CMPI_ARRAY) != array->ElementType()) {
        return CMPI_RC_ERR_TYPE_MISMATCH;
    }
    return ReadObject<Array>(value.array, type, out, [](const Array& elements) {
        return elements.ToValue();
    });
}

CMPIData DataConverter::ToData(BrokerState& state, const Value& value, const char* function)
{
    CMPIData data{};
    data.type = value.Type();
    data.state = value.IsNull() ? CMPI_nullValue : CMPI_goodValue;
    // A null value keeps its type but leaves the union zeroed, and no object is made for it.
    if (value.IsNull()) {
        return data;
    }
    CMPIValue& out = data.value;
    switch (Value::KindOf(value.Type())) {
    case Value::Kind::Boolean:
        out.boolean = value.AsBoolean();
        break;
    case Value::Kind::Char16:
        out.char16 = static_cast<CMPIChar16>(value.AsUnsigned());
        break;
    case Value::Kind::Unsigned:
        WriteUnsigned(out, value.Type(), value.AsUnsigned());
        break;
    case Value::Kind::Signed:
        WriteSigned(out, value.Type(), value.AsSigned());
        break;
    case Value::Kind::Real:
        if (value.Type() == CMPI_real32) {
            out.real32 = static_cast<CMPIReal32>(value.AsReal());
        } else {
            out.real64 = value.AsReal();
        }
        break;
    case Value::Kind::Text:
        if (value.Type() == CMPI_chars) {
            // No broker object is made for plain characters, so no scope owns this pointer, unlike
            // the String handle below.
            out.chars = const_cast<char*>(value.Text().c_str());
        } else {
            out.string = state.Adopt(std::make_unique<String>(state, value.Text()), function);
        }
        break;
    case Value::Kind::DateTime:
        out.dateTime = state.Adopt(std::make_unique<DateTime>(state, value.AsUnsigned(), value.IsInterval()), function);
        break;
    case Value::Kind::Ref:
        out.ref = state.Adopt(std::make_unique<ObjectPath>(state, value.Path()), function);
        break;
    case Value::Kind::Instance:
        out.inst = state.Adopt(std::make_unique<Instance>(state, value.Instance()), function);
        break;
    case Value::Kind::Array:
        out.array = state.Adopt(std::make_unique<Array>(state, value), function);
        break;
    default:
        return NullData();
    }
    return data;
}

CMPIrc DataConverter::Store(NamedValues& values, const char* name, const CMPIValue* value, CMPIType type)
{
    if (name == nullptr) {
        return CMPI_RC_ERR_INVALID_PARAMETER;
    }
    Value converted;
    // Converted into a local first, so a failure leaves an entry already stored under this name as
    // it was.
    const CMPIrc rc = ToValue(value, type, converted);
    if (rc == CMPI_RC_OK) {
        values.Set(name, std::move(converted));
    }
    return rc;
}

CMPIData DataConverter::Find(BrokerState& state, const NamedValues& values, const char* name, CMPIValueState valueState,
                             CMPIStatus* rc, const char* function)
{
    const Value* value = name == nullptr ? nullptr : values.Find(name);
    if (value == nullptr) {
        SetStatus(rc, name == nullptr ? CMPI_RC_ERR_INVALID_PARAMETER : CMPI_RC_ERR_NO_SUCH_PROPERTY);
        return NullData();
    }
    CMPIData data = ToData(state, *value, function);
    // The flags are combined, so a null value keeps CMPI_nullValue next to the caller's flag. `rc`
    // is written only on failure; for contexts it keeps the CMPI_RC_OK set by Context::Enter.
    data.state = static_cast<CMPIValueState>(data.state | valueState);
    return data;
}

CMPIData DataConverter::At(BrokerState& state, const NamedValues& values, CMPICount index, CMPIString** name,
                           CMPIValueState valueState, CMPIStatus* rc, const char* function)
{
    // Indexes start at 0: with 3 entries, 2 is the last one accepted. On refusal `name` is not
    // written.
    if (index >= values.Size()) {
        SetStatus(rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
        return NullData();
    }
    const NamedValues::Entry& entry = values.At(index);
    // The entry's name is optional: with a null `name` no String is made, and the scope gets no
    // extra object.
    if (name != nullptr) {
        *name = state.Adopt(std::make_unique<String>(state, entry.first), function);
    }
    CMPIData data = ToData(state, entry.second, function);
    data.state = static_cast<CMPIValueState>(data.state | valueState);
    return data;
}

}  // namespace qel::broker
