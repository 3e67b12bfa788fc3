/*
 * Takes in one HTTP response piece by piece and turns it into the operation's result or a failure.
 * Lines and body bytes must come in the order HTTP sends them, because the first body piece fixes
 * how the body is treated and makes later lines trailers. Finish comes last and checks from the
 * outside in: HTTP status, CIM status fields, content type, XML, and then the message itself.
 * Problems found within the message are thrown as CimXmlError and become a failure in Finish.
 */
#include "ResponseParser.h"

#include "CimMessage.h"
#include "CimName.h"
#include "CimObjectReader.h"
#include "CimXmlError.h"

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

// A whole decimal number, or nullopt.
std::optional<long> ParseNumber(std::string_view text)
{
    // Nine digits at most, so that the sum fits a long of 32 bits as well. Signs and spaces are
    // refused like any other non-digit.
    if (text.empty() || text.size() > 9)
        return std::nullopt;
    long number = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}
}

// The request's method, id and property list are copied into members, so the request need not
// outlive the parser.
ResponseParser::ResponseParser(const CimRequest& request, const CimXmlLimits& limits,
                               std::vector<PropertyRequirement> required)
    : m_Method(request.method), m_MessageId(request.messageId), m_Limits(limits), m_Required(std::move(required)),
      m_PropertyList(request.propertyList), m_Xml(limits)
{
}

void ResponseParser::Header(std::string_view line)
{
    line = WithoutLineEnd(line);
    // The blank line that ends a header block carries nothing.
    if (line.empty())
        return;
    // Only before the body: a trailer that happens to begin this way must not wipe the status and
    // headers already in use.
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
            // For "HTTP/1.1 200 OK" rest is "200 OK": the status is 200 and the reason, from
            // offset 4, "OK", cut at 200 bytes. A status that is no number becomes 0, which Finish
            // reports as no HTTP response.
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
    // Decided once, from the headers seen so far. An error page, even one in XML, is not parsed,
    // as its status is not 200.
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
    // A body of exactly the limit still passes; the next byte stops the transfer.
    m_IgnoredTooMuch = m_IgnoredBytes > m_Limits.maxDocumentBytes;
    return !m_IgnoredTooMuch;
}

// Joins what the server said: reason "Bad Request" and CIMError "request-not-valid" give "Bad
// Request (CIMError: request-not-valid)". Without a reason there is no leading space.
CimResult ResponseParser::HttpFailure() const
{
    std::string text = m_Reason;
    if (const std::string* cimError = m_Headers.Find("CIMError"))
        text += (text.empty() ? "" : " ") + std::string("(CIMError: ") + *cimError + ")";
    return CimResult::Failed(CimFailure::Kind::Http, m_Status, text);
}

CimResult ResponseParser::Finish()
{
    // A response without a body never went through Body, so its headers are judged here.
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
                // Taken from the same set of fields as the code, so a trailer's code is not paired
                // with a header's text. A code that is no number still counts as a failure, as 1,
                // the general CIM failure.
                const std::string* description = fields->Find("CIMStatusCodeDescription");
                return CimResult::Failed(CimFailure::Kind::Cim, ParseNumber(*code).value_or(1), description ? *description : "");
            }
    const std::string* contentType = m_Headers.Find("Content-Type");
    if (!m_BodyIsXml)
        return CimResult::Failed(CimFailure::Kind::Document, 0,
                      contentType ? "Content-Type \"" + *contentType + "\" is no CIM-XML response"
                                  : "response without Content-Type");
    // A missing field is accepted; only one that names something else is refused.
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
        // Drops whatever instances were read before the error, so the caller gets no partial
        // result.
        return CimResult::Failed(CimFailure::Kind::Document, 0, error.what());
    }
    return result;
}

void ResponseParser::Interpret(const XmlElement& root, CimResult& result) const
{
    std::string messageId;
    const XmlElement simpleResponse = CimMessage::Open(root, "SIMPLERSP", "MULTIRSP", messageId);
    // An answer to another request must not pass for this one, even if it is well formed.
    if (messageId != m_MessageId)
        CimXmlError::Throw(root.Children().front(), "answers message " + messageId + ", not " + m_MessageId);
    if (simpleResponse.Children().size() != 1)
        CimXmlError::Throw(simpleResponse, "one IMETHODRESPONSE expected inside");
    const XmlElement response = simpleResponse.Children().front();
    CimXmlError::ExpectName(response, "IMETHODRESPONSE");
    const std::string_view method = CimXmlError::RequiredAttribute(response, "NAME");
    if (!CimNamesEqual(method, m_Method))
        CimXmlError::Throw(response, "answers " + std::string(method) + ", not " + m_Method);

    // An ERROR ends the reading at once. Without ERROR or IRETURNVALUE the result stays as it
    // came, which is how an operation that returns nothing, such as DeleteInstance, succeeds.
    for (const XmlElement child : response.Children())
    {
        if (child.Is("ERROR"))
        {
            // CIM_Error instances that may follow inside are not needed: code and text say it.
            const std::optional<long> code = ParseNumber(CimXmlError::RequiredAttribute(child, "CODE"));
            if (!code)
                CimXmlError::Throw(child, "CODE is no status code");
            const std::optional<std::string_view> description = child.Attribute("DESCRIPTION");
            result.failure = CimFailure{CimFailure::Kind::Cim, *code, std::string(description.value_or(""))};
            return;
        }
        if (child.Is("IRETURNVALUE"))
            ReadReturnValue(child, result);
        else if (!child.Is("PARAMVALUE"))
            CimXmlError::Throw(child, "unexpected inside IMETHODRESPONSE");
    }
}

void ResponseParser::ReadReturnValue(const XmlElement& returnValue, CimResult& result) const
{
    const std::size_t count = returnValue.Children().size();
    // Checked before the reserve below, so a huge answer is refused before memory is set aside for
    // its objects.
    if (count > m_Limits.maxInstances)
        CimXmlError::Throw(returnValue, "more than " + std::to_string(m_Limits.maxInstances) + " objects returned");
    const CimObjectReader reader(m_Limits, m_PropertyList);
    result.instances.reserve(count);
    for (const XmlElement object : returnValue.Children())
    {
        const std::string_view kind = object.Name();
        if (kind == "VALUE.NAMEDINSTANCE")
            result.instances.push_back(reader.ReadNamedInstance(object));
        else if (kind == "INSTANCE")
            result.instances.push_back(reader.ReadInstance(object));
        else if (kind == "INSTANCENAME")
            result.instanceNames.push_back(reader.ReadInstanceName(object));
        else
            CimXmlError::Throw(object, "unexpected inside IRETURNVALUE");
        // A bare name has no properties to check. For the other kinds back() is the instance just
        // added.
        if (kind != "INSTANCENAME")
            CimObjectReader::Require(result.instances.back(), m_Required);
    }
}
}
