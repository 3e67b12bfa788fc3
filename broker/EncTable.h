#ifndef QEL_BROKER_ENCTABLE_H
#define QEL_BROKER_ENCTABLE_H

#include <cmpift.h>

namespace qel::broker {

// The encapsulated-type table (eft): factories of instances, paths, strings, arrays and
// date-times. Argument lists, queries, type queries and the message and trace services are not
// supported.
class EncTable
{
public:
    static CMPIBrokerEncFT* Get();
};

}  // namespace qel::broker

#endif
