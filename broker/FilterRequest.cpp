/*
 * Builds the request for an unconditional WQL query over one class: CIM_Fan gives SELECT * FROM
 * CIM_Fan.
 */
#include "qelbroker/FilterRequest.h"

namespace qel::broker {

FilterRequest FilterRequest::For(const std::string& nameSpace, const std::string& className)
{
    FilterRequest request;
    request.query = "SELECT * FROM " + className;
    request.language = "WQL";
    request.className = className;
    request.classPath = PathRecord(nameSpace, className);
    return request;
}

}  // namespace qel::broker
