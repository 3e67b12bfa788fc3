#ifndef QELSP_CIMXML_CIMXMLERROR_H
#define QELSP_CIMXML_CIMXMLERROR_H

#include "XmlElement.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace qelsp::cimxml
{
// A parsed document that is no valid CIM-XML message. Thrown inside this library only, by the
// readers of its parts, and caught where a whole message is read.
class CimXmlError : public std::runtime_error
{
public:
    // cimError is the value of the CIMError header field a server answers the fault with.
    explicit CimXmlError(const std::string& what, const char* cimError = "request-not-valid")
        : std::runtime_error(what), m_CimError(cimError)
    {
    }
    const char* CimError() const { return m_CimError; }

    // "PROPERTY at line 3, column 5 (byte 120): no NAME attribute"
    [[noreturn]] static void Throw(const XmlElement& element, const std::string& what);
    static std::string_view RequiredAttribute(const XmlElement& element, std::string_view name);
    static void ExpectName(const XmlElement& element, std::string_view name);

private:
    const char* m_CimError;
};
}

#endif
