#ifndef QEL_BROKER_FILTERREQUEST_H
#define QEL_BROKER_FILTERREQUEST_H

#include "qelbroker/PathRecord.h"

#include <string>

namespace qel::broker {

// The arguments of an indication filter call: the filter's query, the class-name argument, the
// class path and, for authorisation, the owner.
struct FilterRequest
{
    // "SELECT * FROM <class>" in WQL, with the class as both class name and class path.
    static FilterRequest For(const std::string& nameSpace, const std::string& className);

    std::string query;
    std::string language;
    std::string className;
    PathRecord classPath;
    std::string owner;
};

}  // namespace qel::broker

#endif
