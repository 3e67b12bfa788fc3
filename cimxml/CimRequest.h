#ifndef QELSP_CIMXML_CIMREQUEST_H
#define QELSP_CIMXML_CIMREQUEST_H

#include "HttpHeaders.h"

#include <string>

namespace qelsp::cimxml
{
// One CIM operation request ready to post: its HTTP header fields and its CIM-XML body.
struct CimRequest
{
    std::string method;    // the intrinsic method called, e.g. "EnumerateInstances"
    std::string messageId; // MESSAGE ID, which the response must repeat
    HttpHeaders headers;
    std::string body;
};
}

#endif
