#ifndef QELSP_CIMXML_CIMMESSAGE_H
#define QELSP_CIMXML_CIMMESSAGE_H

#include "XmlElement.h"

#include <string>

namespace qelsp::cimxml
{
// The envelope every CIM-XML message shares: CIM (CIMVERSION, DTDVERSION 2.x) holding one
// MESSAGE (ID, PROTOCOLVERSION 1.x) that holds one simple request or response.
class CimMessage
{
public:
    // The element inside MESSAGE, checked to be `simple` (e.g. "SIMPLERSP"); its MESSAGE ID is
    // stored in messageId. Throws CimXmlError, with the CIMError value for a version we do not
    // speak or a multiple message (`multiple`, e.g. "MULTIREQ").
    static XmlElement Open(const XmlElement& root, const char* simple, const char* multiple,
                                  std::string& messageId);
};
}

#endif
