/*
 * Builds the listener's answer to an export request from the outcome of reading it. Accepted
 * messages and rejections with status 200 share one path, ResponseBody and then WithBody, and
 * differ only in the element inside the method response. Other rejections carry a bare HTTP
 * status, with a CIMError field where there is one.
 */
#include "ExportResponse.h"

#include "RequestBuilder.h"
#include "XmlWriter.h"

#include <stdexcept>

namespace qelsp::cimxml
{
namespace
{
// messageId comes from the request; an ID that XML cannot carry is answered with "0" rather
// than dropped or sent altered.
std::string ResponseBody(const std::string& messageId, const ExportRejection* error)
{
    std::string id = messageId;
    try
    {
        XmlWriter::CheckText(id, "MESSAGE ID");
    }
    catch (const std::invalid_argument&)
    {
        id = "0";
    }
    XmlWriter writer;
    RequestBuilder::WriteMessageStart(writer, id);
    writer.Open("SIMPLEEXPRSP").Open("EXPMETHODRESPONSE", {{"NAME", "ExportIndication"}});
    // Each branch closes the element it opens, so the two Close calls below end EXPMETHODRESPONSE
    // and SIMPLEEXPRSP whichever was taken.
    if (error)
        writer.Open("ERROR", {{"CODE", std::to_string(error->cimStatus)}, {"DESCRIPTION", error->text}}).Close();
    else
        writer.Open("IRETURNVALUE").Close();
    writer.Close().Close();
    RequestBuilder::WriteMessageEnd(writer);
    return writer.Finish();
}

ExportResponse WithBody(std::string body)
{
    ExportResponse response;
    response.httpStatus = 200;
    response.headers.Add("Content-Type", "application/xml; charset=\"utf-8\"");
    response.headers.Add("CIMExport", "MethodResponse");
    response.body = std::move(body);
    return response;
}
}

ExportResponse ExportResponse::Accepted(const std::string& messageId)
{
    return WithBody(ResponseBody(messageId, nullptr));
}

ExportResponse ExportResponse::Rejected(const ExportRejection& rejection)
{
    if (rejection.httpStatus == 200)
        return WithBody(ResponseBody(rejection.messageId, &rejection));
    // No body is written here, so the message ID and the text of the rejection are not sent.
    ExportResponse response;
    response.httpStatus = rejection.httpStatus;
    if (!rejection.cimError.empty())
        response.headers.Add("CIMError", rejection.cimError);
    return response;
}
}
