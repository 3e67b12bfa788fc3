#ifndef QEL_BROKER_PATHRECORD_H
#define QEL_BROKER_PATHRECORD_H

#include "qelbroker/NamedValues.h"

#include <iosfwd>
#include <string>

namespace qel::broker {

// An object path: host, namespace, class name and keys.
class PathRecord
{
public:
    PathRecord() = default;
    PathRecord(std::string nameSpace, std::string className);

    PathRecord& AddKey(const std::string& name, Value value);
    const Value* Key(const std::string& name) const { return keys.Find(name); }

    // "//host/namespace:Class.Key=\"text\",Other=5", leaving out what is empty.
    std::string ToString() const;

    bool operator==(const PathRecord& other) const;

    std::string host;
    std::string nameSpace;
    std::string className;
    NamedValues keys;
};

std::ostream& operator<<(std::ostream& out, const PathRecord& path);

}  // namespace qel::broker

#endif
