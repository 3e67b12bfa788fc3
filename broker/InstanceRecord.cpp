/*
 * Compares instance records by path and properties, and streams a record as the MOF text that
 * MofPrinter makes.
 */
#include "qelbroker/InstanceRecord.h"

#include "qelbroker/MofPrinter.h"

#include <ostream>

namespace qel::broker {

bool InstanceRecord::operator==(const InstanceRecord& other) const
{
    return path == other.path && properties == other.properties;
}

std::ostream& operator<<(std::ostream& out, const InstanceRecord& instance)
{
    return out << MofPrinter::Print(instance);
}

}  // namespace qel::broker
