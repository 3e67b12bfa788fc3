#ifndef QELSP_CIMXML_EXPORTREQUESTREADER_H
#define QELSP_CIMXML_EXPORTREQUESTREADER_H

#include "CimInstance.h"
#include "CimXmlLimits.h"
#include "HttpHeaders.h"
#include "PropertyRequirement.h"
#include "XmlElement.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelsp::cimxml
{
// Why an export request is refused, and how to answer it: an HTTP status with a CIMError header
// field for a request that is no valid CIM-XML export message, or HTTP 200 with an ERROR element
// (cimStatus) for a valid message we cannot take.
struct ExportRejection
{
    int httpStatus = 400;
    std::string cimError;  // CIMError header field; empty when httpStatus is 200
    long cimStatus = 0;    // CIM status code of the ERROR element when httpStatus is 200
    std::string messageId; // of the request, when it was read far enough
    std::string text;      // for a person: what and where
};

struct ExportRequest
{
    std::string messageId;
    CimInstance indication;
};

struct ExportReadResult
{
    std::optional<ExportRejection> rejection;
    ExportRequest request; // when not rejected
};

// Reads what an object manager posts to a CIM-XML listener: one ExportIndication export method
// call whose NewIndication is an instance of the indication class, carrying the required
// properties. Anything else is refused with the answer it calls for; no input makes it fail
// otherwise.
class ExportRequestReader
{
public:
    ExportRequestReader(std::string indicationClass, std::vector<PropertyRequirement> required,
                        const CimXmlLimits& limits);

    ExportReadResult Read(const HttpHeaders& headers, std::string_view body) const;

private:
    void Interpret(const XmlElement& root, ExportReadResult& result) const;

    std::string m_IndicationClass;
    std::vector<PropertyRequirement> m_Required;
    CimXmlLimits m_Limits;
};
}

#endif
