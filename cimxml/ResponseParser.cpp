#include "ResponseParser.h"

#include "CimMessage.h"
#include "CimName.h"
#include "CimObjectReader.h"
#include "CimXmlError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qelsp::cimxml
{
namespace
{
std::string_view WithoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

bool IsPropertyElement(std::string_view name)
{
    return name == "PROPERTY" || name == "PROPERTY.ARRAY" || name == "PROPERTY.REFERENCE";
}

// For a request with a property list: the properties of an instance outside the list, and
// qualifiers, are passed over unread, whatever the object manager sends. A property without a
// NAME is kept, for the object reader to refuse.
XmlReader::Keep AskedForOnly(const std::vector<std::string>& propertyList)
{
    if (propertyList.empty())
        return {};
    return [propertyList](const XmlElement& parent, const char* name, const char** attributes) {
        const std::string_view parentName = parent.name;
        const bool inInstance = parentName == "INSTANCE";
        if (!inInstance && !IsPropertyElement(parentName))
            return true;
        if (std::strcmp(name, "QUALIFIER") == 0)
            return false;
        if (!inInstance || !IsPropertyElement(name))
            return true;
        for (; attributes[0] && attributes[1]; attributes += 2)
            if (std::strcmp(attributes[0], "NAME") == 0)
                return std::any_of(propertyList.begin(), propertyList.end(),
                                   [&](const std::string& asked) { return CimNamesEqual(asked, attributes[1]); });
        return true;
    };
}

// A whole decimal number, or nullopt.
std::optional<long> ParseNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    return std::strtol(text.c_str(), nullptr, 10);
}
}

ResponseParser::ResponseParser(const CimRequest& request, const CimXmlLimits& limits,
                               std::vector<PropertyRequirement> required)
    : m_Method(request.method), m_MessageId(request.messageId), m_Limits(limits), m_Required(std::move(required)),
      m_Xml(limits, AskedForOnly(request.propertyList))
{
}

void ResponseParser::Header(std::string_view line)
{
    line = WithoutLineEnd(line);
    if (line.empty())
        return;
    if (!m_BodyStarted && line.substr(0, 5) == "HTTP/")
    {
        // "HTTP/1.1 200 OK": a new response; what an interim one said is dropped.
        m_Headers.Clear();
        m_Status = 0;
        m_Reason.clear();
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos)
        {
            const std::string rest(line.substr(space + 1));
            m_Status = ParseNumber(rest.substr(0, 3)).value_or(0);
            if (rest.size() > 4)
                m_Reason = rest.substr(4, 200);
        }
        return;
    }
    (m_BodyStarted ? m_Trailers : m_Headers).AddLine(line);
}

void ResponseParser::StartBody()
{
    m_BodyStarted = true;
    const std::string* contentType = m_Headers.Find("Content-Type");
    m_BodyIsXml = m_Status == 200 && contentType && IsXmlMediaType(*contentType);
}

bool ResponseParser::Body(const char* data, std::size_t size)
{
    if (!m_BodyStarted)
        StartBody();
    if (m_BodyIsXml)
        return m_Xml.Feed(data, size);
    // Not a document we read; it is only counted, so a server cannot keep us reading.
    m_IgnoredBytes += size;
    m_IgnoredTooMuch = m_IgnoredBytes > m_Limits.maxDocumentBytes;
    return !m_IgnoredTooMuch;
}

CimResult ResponseParser::HttpFailure() const
{
    std::string text = m_Reason;
    if (const std::string* cimError = m_Headers.Find("CIMError"))
        text += (text.empty() ? "" : " ") + std::string("(CIMError: ") + *cimError + ")";
    return CimResult::Failed(CimFailure::Kind::Http, m_Status, text);
}

CimResult ResponseParser::Finish()
{
    if (!m_BodyStarted)
        StartBody();
    if (m_Status == 0)
        return CimResult::Failed(CimFailure::Kind::Document, 0, "no HTTP response");
    if (m_Status != 200)
        return HttpFailure();
    // An object manager that fails after it has started a chunked answer says so in trailers.
    for (const HttpHeaders* fields : {&m_Trailers, &m_Headers})
        if (const std::string* code = fields->Find("CIMStatusCode"))
            if (*code != "0" && !code->empty())
            {
                const std::string* description = fields->Find("CIMStatusCodeDescription");
                return CimResult::Failed(CimFailure::Kind::Cim, ParseNumber(*code).value_or(1), description ? *description : "");
            }
    const std::string* contentType = m_Headers.Find("Content-Type");
    if (!m_BodyIsXml)
        return CimResult::Failed(CimFailure::Kind::Document, 0,
                      contentType ? "Content-Type \"" + *contentType + "\" is no CIM-XML response"
                                  : "response without Content-Type");
    const std::string* operation = m_Headers.Find("CIMOperation");
    if (operation && !CimNamesEqual(*operation, "MethodResponse"))
        return CimResult::Failed(CimFailure::Kind::Document, 0, "CIMOperation \"" + *operation + "\" is no method response");
    if (!m_Xml.Finish())
        return CimResult::Failed(CimFailure::Kind::Document, 0, m_Xml.Error());

    CimResult result;
    try
    {
        Interpret(m_Xml.Root(), result);
    }
    catch (const CimXmlError& error)
    {
        return CimResult::Failed(CimFailure::Kind::Document, 0, error.what());
    }
    return result;
}

void ResponseParser::Interpret(const XmlElement& root, CimResult& result) const
{
    std::string messageId;
    const XmlElement& simpleResponse = CimMessage::Open(root, "SIMPLERSP", "MULTIRSP", messageId);
    if (messageId != m_MessageId)
        CimXmlError::Throw(root.children.front(), "answers message " + messageId + ", not " + m_MessageId);
    if (simpleResponse.children.size() != 1)
        CimXmlError::Throw(simpleResponse, "one IMETHODRESPONSE expected inside");
    const XmlElement& response = simpleResponse.children.front();
    CimXmlError::ExpectName(response, "IMETHODRESPONSE");
    const std::string& method = CimXmlError::RequiredAttribute(response, "NAME");
    if (!CimNamesEqual(method, m_Method))
        CimXmlError::Throw(response, "answers " + method + ", not " + m_Method);

    for (const XmlElement& child : response.children)
    {
        if (child.name == "ERROR")
        {
            // CIM_Error instances that may follow inside are not needed: code and text say it.
            const std::optional<long> code = ParseNumber(CimXmlError::RequiredAttribute(child, "CODE"));
            if (!code)
                CimXmlError::Throw(child, "CODE is no status code");
            const std::string* description = child.Attribute("DESCRIPTION");
            result.failure = CimFailure{CimFailure::Kind::Cim, *code, description ? *description : ""};
            return;
        }
        if (child.name == "IRETURNVALUE")
            ReadReturnValue(child, result);
        else if (child.name != "PARAMVALUE")
            CimXmlError::Throw(child, "unexpected inside IMETHODRESPONSE");
    }
}

void ResponseParser::ReadReturnValue(const XmlElement& returnValue, CimResult& result) const
{
    if (returnValue.children.size() > m_Limits.maxInstances)
        CimXmlError::Throw(returnValue, "more than " + std::to_string(m_Limits.maxInstances) + " objects returned");
    const CimObjectReader reader(m_Limits);
    result.instances.reserve(returnValue.children.size());
    for (const XmlElement& object : returnValue.children)
    {
        if (object.name == "VALUE.NAMEDINSTANCE")
            result.instances.push_back(reader.ReadNamedInstance(object));
        else if (object.name == "INSTANCE")
            result.instances.push_back(reader.ReadInstance(object));
        else if (object.name == "INSTANCENAME")
            result.instanceNames.push_back(reader.ReadInstanceName(object));
        else
            CimXmlError::Throw(object, "unexpected inside IRETURNVALUE");
        if (object.name != "INSTANCENAME")
            CimObjectReader::Require(result.instances.back(), m_Required);
    }
}
}
