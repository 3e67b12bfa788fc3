#ifndef QEL_BROKER_ARRAY_H
#define QEL_BROKER_ARRAY_H

#include "BrokerObject.h"
#include "qelbroker/Value.h"

#include <vector>

namespace qel::broker {

// CMPIArray: a fixed number of elements of one type, null until set.
class Array : public EncapsulatedObject<Array, CMPIArray>
{
public:
    Array(BrokerState& state, CMPIType elementType, CMPICount size);
    Array(BrokerState& state, const Value& array);

    CMPIType ElementType() const { return m_ElementType; }
    std::vector<Value>& Elements() { return m_Elements; }
    // As a value of array type.
    Value ToValue() const;

    static CMPIArrayFT s_Table;

private:
    const CMPIType m_ElementType;
    std::vector<Value> m_Elements;  // never resized: character data handed out stays put
};

}  // namespace qel::broker

#endif
