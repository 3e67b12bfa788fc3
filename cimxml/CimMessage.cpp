/*
 * Unwraps a parsed message from the outside in, checking each level before its child is taken, and
 * returns the innermost element for the caller to read.
 */
#include "CimMessage.h"

#include "CimXmlError.h"

namespace qelsp::cimxml
{
namespace
{
// The dot in major matters: "2." accepts "2.0" and "2.4" but refuses "20.1" and a bare "2".
void CheckMajorVersion(const XmlElement& element, const char* attribute, const char* major, const char* cimError)
{
    const std::string_view version = CimXmlError::RequiredAttribute(element, attribute);
    if (version.substr(0, std::char_traits<char>::length(major)) != major)
        throw CimXmlError(element.Describe() + ": " + attribute + " " + std::string(version) + " is not supported",
                          cimError);
}
}

XmlElement CimMessage::Open(const XmlElement& root, const char* simple, const char* multiple,
                                   std::string& messageId)
{
    CimXmlError::ExpectName(root, "CIM");
    CheckMajorVersion(root, "CIMVERSION", "2.", "unsupported-cim-version");
    CheckMajorVersion(root, "DTDVERSION", "2.", "unsupported-dtd-version");
    if (root.Children().size() != 1)
        CimXmlError::Throw(root, "one MESSAGE expected inside");
    const XmlElement message = root.Children().front();
    CimXmlError::ExpectName(message, "MESSAGE");
    // Stored before the remaining checks, so messageId is already filled in when one of them
    // throws.
    messageId = CimXmlError::RequiredAttribute(message, "ID");
    CheckMajorVersion(message, "PROTOCOLVERSION", "1.", "unsupported-protocol-version");
    if (message.Children().size() != 1)
        CimXmlError::Throw(message, std::string("one ") + simple + " expected inside");
    const XmlElement body = message.Children().front();
    // Tested before the name check, which would otherwise report a multiple message as just a
    // wrong element.
    if (body.Is(multiple))
        throw CimXmlError(body.Describe() + ": multiple requests are not supported", "multiple-requests-unsupported");
    CimXmlError::ExpectName(body, simple);
    return body;
}
}
