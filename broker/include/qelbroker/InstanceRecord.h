#ifndef QEL_BROKER_INSTANCERECORD_H
#define QEL_BROKER_INSTANCERECORD_H

#include "qelbroker/NamedValues.h"
#include "qelbroker/PathRecord.h"

#include <iosfwd>
#include <string>

namespace qel::broker {

// An instance: its object path (which names the class) and its properties in setting order.
class InstanceRecord
{
public:
    const Value* Property(const std::string& name) const { return properties.Find(name); }
    const std::string& ClassName() const { return path.className; }

    bool operator==(const InstanceRecord& other) const;

    PathRecord path;
    NamedValues properties;
};

// MOF form (see MofPrinter).
std::ostream& operator<<(std::ostream& out, const InstanceRecord& instance);

}  // namespace qel::broker

#endif
