/*
 * Turns the header fields and body of an HTTP request into either an indication or a rejection
 * that says how to answer. Read runs the cheap checks first, on header fields and size, then
 * parses the XML and lets Interpret walk the elements. Interpret fills in the result as it goes
 * and reports trouble by exception: CimXmlError for an invalid document, Refusal for a valid
 * message that cannot be taken. Read turns both into rejections, so callers must look at rejection
 * before using request.
 */
#include "ExportRequestReader.h"

#include "CimMessage.h"
#include "CimName.h"
#include "CimObjectReader.h"
#include "CimXmlError.h"
#include "XmlReader.h"

namespace qelsp::cimxml
{
namespace
{
constexpr long kInvalidParameter = 4;
constexpr long kNotSupported = 7;

// For faults found before the message ID is known, hence the empty ID and the zero CIM status.
ExportReadResult Rejected(int httpStatus, const char* cimError, std::string text)
{
    ExportReadResult result;
    result.rejection = ExportRejection{httpStatus, cimError, 0, "", std::move(text)};
    return result;
}

// A rejection of a message read far enough for its ID, which the answer repeats.
ExportReadResult RejectedMessage(const std::string& messageId, int httpStatus, const char* cimError, std::string text,
                                 long cimStatus = 0)
{
    ExportReadResult result = Rejected(httpStatus, cimError, std::move(text));
    result.rejection->cimStatus = cimStatus;
    result.rejection->messageId = messageId;
    return result;
}

// A valid export message that asks for what we do not do: answered with an ERROR element.
class Refusal
{
public:
    Refusal(long cimStatus, std::string text) : m_CimStatus(cimStatus), m_Text(std::move(text)) {}
    long m_CimStatus;
    std::string m_Text;
};
}

ExportRequestReader::ExportRequestReader(std::string indicationClass, std::vector<PropertyRequirement> required,
                                         const CimXmlLimits& limits)
    : m_IndicationClass(std::move(indicationClass)), m_Required(std::move(required)), m_Limits(limits)
{
}

ExportReadResult ExportRequestReader::Read(const HttpHeaders& headers, std::string_view body) const
{
    const std::string* contentType = headers.Find("Content-Type");
    if (!contentType || !IsXmlMediaType(*contentType))
        return Rejected(415, "", contentType ? "Content-Type \"" + *contentType + "\" is no CIM-XML" : "no Content-Type");
    const std::string* exportHeader = headers.Find("CIMExport");
    if (!exportHeader || !CimNamesEqual(*exportHeader, "MethodRequest"))
        return Rejected(400, "header-mismatch", "CIMExport is not MethodRequest");
    // Tested before the parser is set up, so that an oversized body costs no parsing.
    if (body.size() > m_Limits.maxDocumentBytes)
        return Rejected(413, "", "request larger than " + std::to_string(m_Limits.maxDocumentBytes) + " bytes");

    XmlReader xml(m_Limits);
    // Finish runs only if Feed accepted the body. Both kinds of failure are answered with 400;
    // only the CIMError value tells bad XML from a document refused for another reason.
    if (!xml.Feed(body.data(), body.size()) || !xml.Finish())
        return Rejected(400,
                        xml.GetProblem() == XmlReader::Problem::NotWellFormed ? "request-not-well-formed"
                                                                             : "request-not-valid",
                        xml.Error());

    // Declared outside the try block so that a message ID stored by Interpret before it throws is
    // still there for the handlers.
    ExportReadResult result;
    try
    {
        Interpret(xml.Root(), result);
    }
    catch (const CimXmlError& error)
    {
        // The default code of CimXmlError means a bad request and gives 400; any other code gives
        // 501. Making one side a std::string compares the text, not the pointers.
        return RejectedMessage(result.request.messageId,
                               error.CimError() == std::string("request-not-valid") ? 400 : 501, error.CimError(),
                               error.what());
    }
    catch (const Refusal& refusal)
    {
        // The message itself was valid, so HTTP reports success and the refusal travels in the
        // body as a CIM status.
        return RejectedMessage(result.request.messageId, 200, "", refusal.m_Text, refusal.m_CimStatus);
    }

    // Checked only after the body, so that the rejection can carry the message ID and a fault in
    // the body is reported first.
    const std::string* method = headers.Find("CIMExportMethod");
    if (!method || !CimNamesEqual(*method, "ExportIndication"))
        return RejectedMessage(result.request.messageId, 400, "header-mismatch",
                               "CIMExportMethod does not name ExportIndication");
    return result;
}

void ExportRequestReader::Interpret(const XmlElement& root, ExportReadResult& result) const
{
    const XmlElement request = CimMessage::Open(root, "SIMPLEEXPREQ", "MULTIEXPREQ", result.request.messageId);
    if (request.Children().size() != 1)
        CimXmlError::Throw(request, "one EXPMETHODCALL expected inside");
    const XmlElement call = request.Children().front();
    CimXmlError::ExpectName(call, "EXPMETHODCALL");
    const std::string_view method = CimXmlError::RequiredAttribute(call, "NAME");
    if (!CimNamesEqual(method, "ExportIndication"))
        throw Refusal(kNotSupported, "export method " + std::string(method) + " is not supported");

    // Stays empty until NewIndication is found, which also lets the loop notice a second one.
    std::optional<XmlElement> indication;
    for (const XmlElement parameter : call.Children())
    {
        CimXmlError::ExpectName(parameter, "EXPPARAMVALUE");
        // Parameters of other names are passed over, but they must still be EXPPARAMVALUE elements
        // with a NAME.
        if (!CimNamesEqual(CimXmlError::RequiredAttribute(parameter, "NAME"), "NewIndication"))
            continue;
        // A repeated NewIndication, or one without exactly one child, makes the document invalid
        // (HTTP 400). A missing one is a Refusal instead (HTTP 200 with status 4).
        if (indication || parameter.Children().size() != 1)
            CimXmlError::Throw(parameter, "one INSTANCE expected as NewIndication");
        indication = parameter.Children().front();
    }
    if (!indication)
        throw Refusal(kInvalidParameter, call.Describe() + ": no NewIndication");

    result.request.indication = CimObjectReader(m_Limits).ReadInstance(*indication);
    // The class name itself must match, without regard to letter case; an instance that names a
    // subclass is refused.
    if (!CimNamesEqual(result.request.indication.className, m_IndicationClass))
        throw Refusal(kInvalidParameter, indication->Describe() + ": indication class " +
                                             result.request.indication.className + " is not " + m_IndicationClass);
    // Require reports a failed requirement as CimXmlError, which Read would answer with an HTTP
    // error. The document is valid at this point, so the fault is rethrown as a Refusal to be
    // answered with an ERROR element.
    try
    {
        CimObjectReader::Require(result.request.indication, m_Required);
    }
    catch (const CimXmlError& error)
    {
        throw Refusal(kInvalidParameter, error.what());
    }
}
}
