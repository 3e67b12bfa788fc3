#ifndef QELSP_CIMXML_REQUESTBUILDER_H
#define QELSP_CIMXML_REQUESTBUILDER_H

#include "CimInstance.h"
#include "CimInstancePath.h"
#include "CimRequest.h"

#include <atomic>
#include <string>
#include <vector>

namespace qelsp::cimxml
{
class XmlWriter;

// Builds CIM operation requests (intrinsic method calls) with the HTTP header fields CIM
// operations over HTTP prescribe. A value that XML cannot carry, or that is no value of its CIM
// type, throws std::invalid_argument naming it. Safe to share between threads.
class RequestBuilder
{
public:
    // All instances of the class and its subclasses with every property, inherited ones
    // included, and no qualifiers or class origins: what a monitoring client reads. A non-empty
    // property list limits the properties returned to those named.
    CimRequest EnumerateInstances(const std::string& nameSpace, const std::string& className,
                                  const std::vector<std::string>& propertyList = {});
    // One instance by its name, every property and no qualifiers or class origins.
    CimRequest GetInstance(const std::string& nameSpace, const CimInstancePath& path);
    CimRequest CreateInstance(const std::string& nameSpace, const CimInstance& instance);
    CimRequest DeleteInstance(const std::string& nameSpace, const CimInstancePath& path);

    // Parts of a request body, shared with the export response.
    static void WriteMessageStart(XmlWriter& writer, const std::string& messageId);
    static void WriteMessageEnd(XmlWriter& writer);

private:
    template <typename Body>
    CimRequest Build(const char* method, const std::string& nameSpace, Body writeParameters);

    std::atomic<unsigned long> m_NextId{1};
};
}

#endif
