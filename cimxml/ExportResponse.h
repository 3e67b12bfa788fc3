#ifndef QELSP_CIMXML_EXPORTRESPONSE_H
#define QELSP_CIMXML_EXPORTRESPONSE_H

#include "ExportRequestReader.h"
#include "HttpHeaders.h"

#include <string>

namespace qelsp::cimxml
{
// The HTTP response a CIM-XML listener sends back to an export request.
struct ExportResponse
{
    int httpStatus = 200;
    HttpHeaders headers;
    std::string body; // empty when the status is not 200

    static ExportResponse Accepted(const std::string& messageId);
    static ExportResponse Rejected(const ExportRejection& rejection);
};
}

#endif
