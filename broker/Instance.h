#ifndef QEL_BROKER_INSTANCE_H
#define QEL_BROKER_INSTANCE_H

#include "BrokerObject.h"
#include "qelbroker/InstanceRecord.h"

namespace qel::broker {

// CMPIInstance: an object path and typed properties in setting order. With no class
// repository, any property name and type is accepted.
class Instance : public EncapsulatedObject<Instance, CMPIInstance>
{
public:
    Instance(BrokerState& state, InstanceRecord record);
    InstanceRecord& Record() { return m_Record; }
    const InstanceRecord& Record() const { return m_Record; }

    static CMPIInstanceFT s_Table;

private:
    InstanceRecord m_Record;
};

}  // namespace qel::broker

#endif
