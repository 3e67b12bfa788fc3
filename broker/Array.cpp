/*
 * Implements the CMPI array calls as free functions reached through one static function table.
 * Each call first turns the CMPI handle into an Array with EnterObject and gives up with a neutral
 * result when that yields null. Elements are held as Value objects, and DataConverter translates
 * between them and CMPI data on each get and set.
 */
#include "Array.h"

#include "DataConverter.h"

namespace qel::broker {

namespace {

CMPIStatus release(CMPIArray* ar)
{
    return ReleaseObject<Array>(ar, "Array.release");
}

CMPIArray* clone(const CMPIArray* ar, CMPIStatus* rc)
{
    Array* self = EnterObject<Array>(ar, "Array.clone", rc);
    if (self == nullptr) {
        return nullptr;
    }
    // The copy goes through a Value holding its own element vector, so setting an element in
    // either array leaves the other unchanged.
    return self->State().Adopt(std::make_unique<Array>(self->State(), self->ToValue()), "Array.clone");
}

CMPICount getSize(const CMPIArray* ar, CMPIStatus* rc)
{
    Array* self = EnterObject<Array>(ar, "Array.getSize", rc);
    return self == nullptr ? 0 : static_cast<CMPICount>(self->Elements().size());
}

CMPIType getSimpleType(const CMPIArray* ar, CMPIStatus* rc)
{
    Array* self = EnterObject<Array>(ar, "Array.getSimpleType", rc);
    return self == nullptr ? CMPI_null : self->ElementType();
}

CMPIData getElementAt(const CMPIArray* ar, CMPICount index, CMPIStatus* rc)
{
    Array* self = EnterObject<Array>(ar, "Array.getElementAt", rc);
    if (self == nullptr) {
        return NullData();
    }
    // The index is unsigned, so one comparison covers the range: size 3 accepts 0 to 2, and an
    // empty array rejects every index.
    if (index >= self->Elements().size()) {
        SetStatus(rc, CMPI_RC_ERR_NO_SUCH_PROPERTY);
        return NullData();
    }
    return DataConverter::ToData(self->State(), self->Elements()[index], "Array.getElementAt");
}

CMPIStatus setElementAt(CMPIArray* ar, CMPICount index, const CMPIValue* value, CMPIType type)
{
    CMPIStatus rc;
    Array* self = EnterObject<Array>(ar, "Array.setElementAt", &rc);
    if (self == nullptr) {
        return rc;
    }
    if (index >= self->Elements().size()) {
        return MakeStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY);
    }
    // Types must match exactly, with no widening: a CMPI_uint16 is refused by a CMPI_uint32 array.
    if (type != self->ElementType()) {
        return MakeStatus(CMPI_RC_ERR_TYPE_MISMATCH);
    }
    // Converted into a local first, so a failed conversion leaves the old element in place.
    Value element;
    const CMPIrc converted = DataConverter::ToValue(value, type, element);
    if (converted == CMPI_RC_OK) {
        self->Elements()[index] = std::move(element);
    }
    return MakeStatus(converted);
}

}  // namespace

// Entries are positional and must keep the member order of CMPIArrayFT.
CMPIArrayFT Array::s_Table = {CMPICurrentVersion, release, clone, getSize, getSimpleType, getElementAt, setElementAt};

Array::Array(BrokerState& state, CMPIType elementType, CMPICount size)
    : EncapsulatedObject(state)
    , m_ElementType(elementType)
    , m_Elements(size, Value::Null(elementType))
{
}

Array::Array(BrokerState& state, const Value& array)
    : EncapsulatedObject(state)
    , m_ElementType(array.ElementType())
    , m_Elements(array.Elements())
{
}

Value Array::ToValue() const
{
    return Value::Array(m_ElementType, m_Elements);
}

}  // namespace qel::broker
