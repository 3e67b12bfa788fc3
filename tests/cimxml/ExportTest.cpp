// What an object manager posts to our listener: a good alert read, every kind of bad request
// refused with the answer it calls for, and the answers themselves.
#include "TestData.h"

#include "ExportRequestReader.h"
#include "ExportResponse.h"
#include "XmlReader.h"
#include "ZebClasses.h"

#include <gtest/gtest.h>

using namespace qelsp::cimxml;

namespace
{
HttpHeaders ExportHeaders()
{
    HttpHeaders headers;
    headers.Add("Content-Type", "application/xml; charset=\"utf-8\"");
    headers.Add("CIMExport", "MethodRequest");
    headers.Add("CIMExportMethod", "ExportIndication");
    return headers;
}

ExportReadResult Read(const std::string& body, const HttpHeaders& headers = ExportHeaders(),
                      const CimXmlLimits& limits = CimXmlLimits{})
{
    const ExportRequestReader reader(ZebClasses::kAlert, ZebClasses::AlertRequirements(), limits);
    return reader.Read(headers, body);
}

HttpHeaders Without(const char* name)
{
    const HttpHeaders all = ExportHeaders();
    HttpHeaders headers;
    for (const auto& field : all.Fields())
        if (field.first != name)
            headers.Add(field.first, field.second);
    return headers;
}
}

TEST(ExportTest, AlertIsRead)
{
    const ExportReadResult result = Read(ReadData("export-alert.xml"));
    ASSERT_FALSE(result.rejection) << result.rejection->text;
    EXPECT_EQ(result.request.messageId, "77");
    const CimInstance& alert = result.request.indication;
    EXPECT_EQ(alert.className, "ZEB_SpNumericSensorAlert");
    EXPECT_EQ(alert.Find("Name")->value, "CPU Fan(00020000)");
    EXPECT_EQ(alert.Find("CurrentState")->value, "Critical");
    EXPECT_EQ(alert.Find("IndicationTime")->type, CimType::DateTime);
    EXPECT_EQ(alert.Find("IndicationTime")->value, "20261218135012.123456+000");
    EXPECT_TRUE(alert.Find("IndicationIdentifier")->isNull);
}

namespace
{
struct RejectionCase
{
    const char* what;
    std::string body;
    HttpHeaders headers;
    CimXmlLimits limits;
    int httpStatus;
    const char* cimError; // CIMError header of a refused request
    long cimStatus;       // ERROR code of an answered one
    const char* text;
};

CimXmlLimits SmallDocuments()
{
    CimXmlLimits limits;
    limits.maxDocumentBytes = 100;
    return limits;
}

std::vector<RejectionCase> RejectionCases()
{
    const std::string alert = ReadData("export-alert.xml");
    const CimXmlLimits limits;
    return {
        {"not CIM-XML", alert, Without("Content-Type"), limits, 415, "", 0, "no Content-Type"},
        {"no CIMExport", alert, Without("CIMExport"), limits, 400, "header-mismatch", 0, "CIMExport"},
        {"method header differs", alert, Without("CIMExportMethod"), limits, 400, "header-mismatch", 0,
         "CIMExportMethod"},
        {"too large", alert, ExportHeaders(), SmallDocuments(), 413, "", 0, "larger than 100 bytes"},
        {"truncated", ReadData("export-truncated.xml"), ExportHeaders(), limits, 400, "request-not-well-formed", 0,
         "malformed XML: document ends early at line 11, column 16 (byte 599)"},
        {"binary", ReadData("export-binary.xml"), ExportHeaders(), limits, 400, "request-not-well-formed", 0,
         "malformed XML: not a UTF-8 character XML allows at line 1, column 1 (byte 0)"},
        {"wrong nesting", ReadData("export-wrong-nesting.xml"), ExportHeaders(), limits, 400,
         "request-not-well-formed", 0, "malformed XML: mismatched tag at line 13, column 11 (byte 692)"},
        {"entity expansion", ReadData("billion-laughs.xml"), ExportHeaders(), limits, 400, "request-not-valid", 0,
         "document type declarations are not accepted"},
        {"multiple requests", ReadData("export-multiple.xml"), ExportHeaders(), limits, 501,
         "multiple-requests-unsupported", 0, "MULTIEXPREQ at line 4"},
        {"protocol version", ReadData("export-protocol-2.xml"), ExportHeaders(), limits, 501,
         "unsupported-protocol-version", 0, "PROTOCOLVERSION 2.0 is not supported"},
        {"bad datetime", ReadData("export-bad-datetime.xml"), ExportHeaders(), limits, 400, "request-not-valid", 0,
         "VALUE at line 10, column 61 (byte 532): datetime value not a CIM datetime"},
        {"a response, not a request", ReadData("enumerate-sensors.xml"), ExportHeaders(), limits, 400,
         "request-not-valid", 0, "SIMPLEEXPREQ expected"},
        {"other export method", ReadData("export-other-method.xml"), ExportHeaders(), limits, 200, "", 7,
         "export method ExportSomethingElse is not supported"},
        {"no indication", ReadData("export-no-indication.xml"), ExportHeaders(), limits, 200, "", 4, "no NewIndication"},
        {"other class", ReadData("export-other-class.xml"), ExportHeaders(), limits, 200, "", 4,
         "indication class CIM_AlertIndication is not ZEB_SpNumericSensorAlert"},
        {"missing property", ReadData("export-missing-time.xml"), ExportHeaders(), limits, 200, "", 4,
         "ZEB_SpNumericSensorAlert at line 7, column 11 (byte 241): property IndicationTime missing"},
    };
}
}

TEST(ExportTest, BadRequestsGetTheAnswerTheyCallFor)
{
    for (const RejectionCase& rejectionCase : RejectionCases())
    {
        SCOPED_TRACE(rejectionCase.what);
        const ExportReadResult result = Read(rejectionCase.body, rejectionCase.headers, rejectionCase.limits);
        ASSERT_TRUE(result.rejection);
        const ExportRejection& rejection = *result.rejection;
        EXPECT_EQ(rejection.httpStatus, rejectionCase.httpStatus) << rejection.text;
        EXPECT_EQ(rejection.cimError, rejectionCase.cimError) << rejection.text;
        EXPECT_EQ(rejection.cimStatus, rejectionCase.cimStatus) << rejection.text;
        EXPECT_NE(rejection.text.find(rejectionCase.text), std::string::npos)
            << "expected: " << rejectionCase.text << "\n  actual: " << rejection.text;

        const ExportResponse response = ExportResponse::Rejected(rejection);
        EXPECT_EQ(response.httpStatus, rejectionCase.httpStatus);
        const std::string* cimError = response.headers.Find("CIMError");
        EXPECT_EQ(cimError ? *cimError : "", rejectionCase.cimError);
        EXPECT_EQ(response.body.empty(), rejectionCase.httpStatus != 200);
    }
}

TEST(ExportTest, AnswersRepeatTheMessageIdSafely)
{
    const ExportResponse accepted = ExportResponse::Accepted("77");
    EXPECT_EQ(accepted.httpStatus, 200);
    EXPECT_EQ(*accepted.headers.Find("CIMExport"), "MethodResponse");
    EXPECT_EQ(accepted.body, ReadData("export-response.xml"));

    // A hostile ID cannot break out of its attribute; it comes back as it was sent.
    const ExportReadResult hostile = Read(ReadData("export-hostile-id.xml"));
    ASSERT_FALSE(hostile.rejection) << hostile.rejection->text;
    EXPECT_EQ(hostile.request.messageId, "\"<&77");
    ExportRejection refusal;
    refusal.httpStatus = 200;
    refusal.cimStatus = 4;
    refusal.messageId = hostile.request.messageId;
    refusal.text = "a <reason> & more";
    const ExportResponse refused = ExportResponse::Rejected(refusal);
    XmlReader reader(CimXmlLimits{});
    ASSERT_TRUE(reader.Feed(refused.body.data(), refused.body.size()) && reader.Finish()) << reader.Error();
    const XmlElement message = reader.Root().Children()[0];
    EXPECT_EQ(message.Attribute("ID").value_or(""), "\"<&77");
    const XmlElement error = message.Children()[0].Children()[0].Children()[0];
    EXPECT_EQ(error.Name(), "ERROR");
    EXPECT_EQ(error.Attribute("CODE").value_or(""), "4");
    EXPECT_EQ(error.Attribute("DESCRIPTION").value_or(""), "a <reason> & more");
}
