#ifndef QELSP_CIMXML_RESPONSEPARSER_H
#define QELSP_CIMXML_RESPONSEPARSER_H

#include "CimRequest.h"
#include "CimResult.h"
#include "CimXmlLimits.h"
#include "HttpHeaders.h"
#include "PropertyRequirement.h"
#include "XmlReader.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qelsp::cimxml
{
// Reads the HTTP response to one CIM operation request as it arrives: header lines, then the
// body in pieces (parsed as they come, within the limits), then trailer lines. Finish() tells
// what the operation returned or why it gave no answer. Every instance returned must meet the
// requirements given.
class ResponseParser
{
public:
    ResponseParser(const CimRequest& request, const CimXmlLimits& limits,
                   std::vector<PropertyRequirement> required = {});

    // One header or trailer line as HTTP sends it ("HTTP/1.1 200 OK", "Name: value"); a status
    // line starts a new response, as after "100 Continue".
    void Header(std::string_view line);
    // False when reading more is of no use (a bad or oversized answer): stop the transfer.
    bool Body(const char* data, std::size_t size);
    CimResult Finish();

private:
    void StartBody();
    CimResult HttpFailure() const;
    void Interpret(const XmlElement& root, CimResult& result) const;
    void ReadReturnValue(const XmlElement& returnValue, CimResult& result) const;

    std::string m_Method;
    std::string m_MessageId;
    CimXmlLimits m_Limits;
    std::vector<PropertyRequirement> m_Required;
    std::vector<std::string> m_PropertyList; // read for these alone, when given

    long m_Status = 0;
    std::string m_Reason;
    HttpHeaders m_Headers;
    HttpHeaders m_Trailers;
    bool m_BodyStarted = false;
    bool m_BodyIsXml = false;
    std::size_t m_IgnoredBytes = 0;
    bool m_IgnoredTooMuch = false;
    XmlReader m_Xml;
};
}

#endif
