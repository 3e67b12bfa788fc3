#ifndef QELSP_CIMXML_CIMFAILURE_H
#define QELSP_CIMXML_CIMFAILURE_H

#include <string>

namespace qelsp::cimxml
{
// Why a CIM operation gave no answer, in the terms its caller reports: what failed and its code.
struct CimFailure
{
    enum class Kind
    {
        Setup,     // our side: bad URL, unreadable credentials file, bad request value
        Transport, // connection, TLS, timeout; code is the libcurl code
        Http,      // a status other than 200; code is the HTTP status
        Cim,       // an ERROR element or a CIMStatusCode trailer; code is the CIM status code
        Document,  // the answer is no valid CIM-XML response to the request
    };

    Kind kind = Kind::Document;
    long code = 0;
    std::string text; // for a person; never holds credentials

    std::string Describe() const; // e.g. "CIM error 5 (CIM_ERR_INVALID_CLASS): ..."
};

const char* CimFailureKindName(CimFailure::Kind kind); // "setup", "transport", "http", "cim", "document"
// CIM_ERR_... for a CIM status code of DSP-numbered operations; nullptr when unknown.
const char* CimStatusName(long code);
}

#endif
