#ifndef QEL_BROKER_DATACONVERTER_H
#define QEL_BROKER_DATACONVERTER_H

#include "qelbroker/NamedValues.h"
#include "qelbroker/Value.h"

#include <cmpift.h>

namespace qel::broker {

class BrokerState;

// Between what a provider passes or gets (CMPIValue and type, CMPIData) and the values the
// broker keeps.
class DataConverter
{
public:
    // A copy of (value, type): for CMPI_chars the pointer is the character data itself; objects
    // must be this broker's. A null value pointer gives a null value of that type.
    static CMPIrc ToValue(const CMPIValue* value, CMPIType type, Value& out);
    // Character data points into `value`; objects are made anew in the calling thread's scope.
    static CMPIData ToData(BrokerState& state, const Value& value, const char* function);

    // The shared parts of the property, key and context-entry slots.
    static CMPIrc Store(NamedValues& values, const char* name, const CMPIValue* value, CMPIType type);
    static CMPIData Find(BrokerState& state, const NamedValues& values, const char* name, CMPIValueState valueState,
                         CMPIStatus* rc, const char* function);
    static CMPIData At(BrokerState& state, const NamedValues& values, CMPICount index, CMPIString** name,
                       CMPIValueState valueState, CMPIStatus* rc, const char* function);

private:
    static CMPIrc ToScalar(const CMPIValue& value, CMPIType type, Value& out);
};

}  // namespace qel::broker

#endif
