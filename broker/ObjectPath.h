#ifndef QEL_BROKER_OBJECTPATH_H
#define QEL_BROKER_OBJECTPATH_H

#include "BrokerObject.h"
#include "qelbroker/PathRecord.h"

namespace qel::broker {

// CMPIObjectPath: host, namespace, class name and keys. There is no class repository, so the
// qualifier queries are not supported.
class ObjectPath : public EncapsulatedObject<ObjectPath, CMPIObjectPath>
{
public:
    ObjectPath(BrokerState& state, PathRecord record);
    PathRecord& Record() { return m_Record; }
    const PathRecord& Record() const { return m_Record; }

    static CMPIObjectPathFT s_Table;

private:
    PathRecord m_Record;
};

}  // namespace qel::broker

#endif
