#ifndef QELSP_CIMXML_CIMREQUEST_H
#define QELSP_CIMXML_CIMREQUEST_H

#include "HttpHeaders.h"

#include <string>
#include <vector>

namespace qelsp::cimxml
{
// One CIM operation request ready to post: its HTTP header fields and its CIM-XML body.
struct CimRequest
{
    std::string method;    // the intrinsic method called, e.g. "EnumerateInstances"
    std::string messageId; // MESSAGE ID, which the response must repeat
    HttpHeaders headers;
    std::string body;
    // The properties asked for, for a request that names them; the answer is read for these
    // alone. Empty: every property.
    std::vector<std::string> propertyList;
};
}

#endif
