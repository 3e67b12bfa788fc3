// Responses to intrinsic method calls: a typical answer of our provider read into plain values,
// and a table of broken, hostile and failing answers, each read whole and byte by byte (the
// parser must give the same verdict however the network cuts the document).
#include "TestData.h"

#include "ResponseParser.h"
#include "ZebClasses.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qelsp::cimxml;

namespace
{
// The lines keep their "\r\n" and the bare one closes the head, which is the form
// ResponseParser::Header takes. Despite the chunked field the bodies in these tests carry no chunk
// framing: the parser is given the content already unpacked.
const std::vector<std::string> kOkHead = {"HTTP/1.1 200 OK\r\n", "Content-Type: application/xml; charset=\"utf-8\"\r\n",
                                          "CIMOperation: MethodResponse\r\n", "Transfer-Encoding: chunked\r\n", "\r\n"};

// Everything a test may vary in one answer and the request it belongs to. The defaults describe a
// good answer to EnumerateInstances, so a case states only what it is about.
struct Exchange
{
    std::string method = "EnumerateInstances";
    std::vector<std::string> head = kOkHead;
    std::string body;
    std::vector<std::string> trailers;
    // Changes the default limits in place, so a case sets one and leaves the others as they are.
    // The default does nothing rather than being empty, because Read calls it every time and
    // calling an empty std::function throws.
    std::function<void(CimXmlLimits&)> limit = [](CimXmlLimits&) {};
    std::vector<PropertyRequirement> required;
    std::vector<std::string> propertyList; // of the request answered
};

// Plays one exchange in the order of a connection: head, body in pieces, trailers, end. pieceSize
// must be at least 1, or the loop over a body would not advance.
CimResult Read(const Exchange& exchange, std::size_t pieceSize)
{
    CimRequest request;
    request.method = exchange.method;
    // The documents in data/ answer message 1001. other-message-id.xml answers 999, and is refused
    // for it.
    request.messageId = "1001";
    request.propertyList = exchange.propertyList;
    CimXmlLimits limits;
    // Has to run before the parser is made, because the limits are passed to its constructor.
    exchange.limit(limits);
    ResponseParser parser(request, limits, exchange.required);
    for (const std::string& line : exchange.head)
        parser.Header(line);
    for (std::size_t at = 0; at < exchange.body.size(); at += pieceSize)
        if (!parser.Body(exchange.body.data() + at, std::min(pieceSize, exchange.body.size() - at)))
            break;
    // Trailers arrive through Header, like the head, but after the body. They are passed on even
    // if the parser has refused a piece of it.
    for (const std::string& line : exchange.trailers)
        parser.Header(line);
    return parser.Finish();
}

// The descriptions carry line, column and byte, so comparing them also shows that positions are
// counted the same however the body is cut. Of the instances only the number is compared; the
// callers examine those of the whole reading.
CimResult ReadBothWays(const Exchange& exchange)
{
    // One more than the size puts the whole body into a single call, and keeps the piece size
    // above 0 for an empty body.
    const CimResult whole = Read(exchange, exchange.body.size() + 1);
    const CimResult byByte = Read(exchange, 1);
    EXPECT_EQ(whole.Ok(), byByte.Ok());
    if (whole.failure && byByte.failure)
    {
        EXPECT_EQ(whole.failure->Describe(), byByte.failure->Describe());
    }
    EXPECT_EQ(whole.instances.size(), byByte.instances.size());
    return whole;
}

Exchange Answer(const std::string& file)
{
    Exchange exchange;
    exchange.body = ReadData(file);
    return exchange;
}

// Reports a missing property and returns an empty one, so that the test goes on with its other
// checks. The empty one is static because a reference to it is returned. Where absence is the
// expected outcome, call Find directly.
const CimProperty& Property(const CimInstance& instance, const char* name)
{
    static const CimProperty kMissing;
    const CimProperty* property = instance.Find(name);
    EXPECT_NE(property, nullptr) << name;
    return property ? *property : kMissing;
}

std::vector<std::optional<std::string>> Values(std::initializer_list<const char*> values)
{
    std::vector<std::optional<std::string>> result;
    // A nullptr in the list stands for a NULL array element. It needs the separate branch because
    // a std::string cannot be made from a null pointer.
    for (const char* value : values)
        result.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    return result;
}
}

TEST(ResponseParserTest, SensorInstancesBecomePlainValues)
{
    Exchange exchange = Answer("enumerate-sensors.xml");
    // An interim answer now comes before the real one. The parser must drop its status and go by
    // the second head, or the 100 would count as the result.
    exchange.head.insert(exchange.head.begin(), {"HTTP/1.1 100 Continue\r\n", "\r\n"});
    // The fan has no Accuracy, as checked below, and still passes: the requirements ask for less
    // than the whole class.
    exchange.required = ZebClasses::SensorRequirements();
    const CimResult result = ReadBothWays(exchange);
    ASSERT_TRUE(result.Ok()) << result.failure->Describe();
    ASSERT_EQ(result.instances.size(), 2u);

    const CimInstance& fan = result.instances[0];
    EXPECT_EQ(fan.className, "ZEB_SpNumericSensor");
    ASSERT_TRUE(fan.path);
    ASSERT_EQ(fan.path->keys.size(), 1u);
    EXPECT_EQ(fan.path->keys[0].name, "Name");
    EXPECT_EQ(fan.path->keys[0].value, "CPU Fan(00020000)");
    EXPECT_EQ(Property(fan, "Name").value, "CPU Fan(00020000)");
    EXPECT_EQ(Property(fan, "SensorType").AsInteger(), 5);
    EXPECT_EQ(Property(fan, "currentstate").value, "Critical"); // CIM names ignore letter case
    EXPECT_EQ(Property(fan, "PossibleStates").values, Values({"Ok", "Critical"}));
    EXPECT_TRUE(Property(fan, "MinReadable").isNull);
    // NULL reads as no number, not as 0, so an unknown limit cannot be mistaken for a real one.
    EXPECT_EQ(Property(fan, "MinReadable").AsInteger(), std::nullopt);
    EXPECT_FALSE(Property(fan, "OtherSensorTypeDescription").isNull); // empty is not NULL
    EXPECT_EQ(Property(fan, "IsLinear").AsBoolean(), true);
    EXPECT_EQ(Property(fan, "LowerThresholdCritical").AsInteger(), 1200); // white space around a number
    EXPECT_EQ(fan.Find("Description")->value, "CPU Fan(00020000): Tachometer sensor"); // not the qualifier
    EXPECT_EQ(fan.Find("Accuracy"), nullptr);
    // Shows that nothing was lost or counted twice. The "too many properties" case relies on this
    // number too: its limit of 20 is one below it.
    EXPECT_EQ(fan.properties.size(), 21u);

    const CimInstance& voltage = result.instances[1];
    // The document has to write these characters escaped; the value holds them plain.
    EXPECT_EQ(Property(voltage, "Name").value, "CPU Core & Cache <1>(00010000)");
    EXPECT_EQ(Property(voltage, "CurrentReading").AsInteger(), -1210);
    EXPECT_EQ(Property(voltage, "UnitModifier").AsInteger(), -3);
    // Read through a signed 16-bit integer, 65486 would come out as -50.
    EXPECT_EQ(Property(voltage, "UpperThresholdFatal").AsInteger(), 65486);
    // The NULL element keeps its place, so the elements after it do not move up.
    EXPECT_EQ(Property(voltage, "PossibleStates").values, Values({"Ok", nullptr, "Critical"}));
    // An array property that is NULL as a whole is still known to be an array.
    EXPECT_TRUE(Property(voltage, "OperationalStatus").isNull);
    EXPECT_TRUE(Property(voltage, "OperationalStatus").isArray);
}

// An answer to a request with a property list is read for those properties alone, whatever
// else the object manager sends: the rest is passed over unread, a bad value in it included.
TEST(ResponseParserTest, APropertyListKeepsOnlyThePropertiesAskedFor)
{
    Exchange exchange = Answer("enumerate-sensors.xml");
    // "name" in lower case must find Name, and NoSuchProperty finds nothing without being an
    // error. Of five names asked for, the fan therefore yields four properties.
    exchange.propertyList = {"name", "CurrentReading", "PossibleStates", "MinReadable", "NoSuchProperty"};
    const CimResult result = ReadBothWays(exchange);
    ASSERT_TRUE(result.Ok()) << result.failure->Describe();
    ASSERT_EQ(result.instances.size(), 2u);
    const CimInstance& fan = result.instances[0];
    ASSERT_TRUE(fan.path);
    EXPECT_EQ(fan.path->keys[0].value, "CPU Fan(00020000)");
    ASSERT_EQ(fan.properties.size(), 4u);
    EXPECT_EQ(Property(fan, "Name").value, "CPU Fan(00020000)");
    EXPECT_EQ(Property(fan, "PossibleStates").values, Values({"Ok", "Critical"}));
    EXPECT_TRUE(Property(fan, "MinReadable").isNull);
    EXPECT_EQ(Property(result.instances[1], "CurrentReading").AsInteger(), -1210);
    EXPECT_EQ(result.instances[1].properties.size(), 3u); // its MinReadable is not sent

    Exchange outOfRange = Answer("value-out-of-range.xml");
    // The bad value is in neither of these two, so the answer is good. The failure table reads the
    // same file asking for BaseUnits, and there it is refused.
    outOfRange.propertyList = {"Name", "CurrentReading"};
    const CimResult read = ReadBothWays(outOfRange);
    ASSERT_TRUE(read.Ok()) << read.failure->Describe();
    EXPECT_EQ(Property(read.instances.at(0), "CurrentReading").AsInteger(), 0);
}

TEST(ResponseParserTest, CreateInstanceReturnsTheNewInstancesName)
{
    Exchange exchange = Answer("create-subscription.xml");
    exchange.method = "CreateInstance";
    const CimResult result = ReadBothWays(exchange);
    ASSERT_TRUE(result.Ok()) << result.failure->Describe();
    // CreateInstance returns a path, not an instance, so the result is in instanceNames.
    ASSERT_EQ(result.instanceNames.size(), 1u);
    const CimInstancePath& subscription = result.instanceNames[0];
    EXPECT_EQ(subscription.className, "CIM_IndicationSubscription");
    ASSERT_EQ(subscription.keys.size(), 2u);

    const CimKeyBinding& filter = subscription.keys[0];
    // A reference key has its content in the path it points to, not in its value text.
    ASSERT_EQ(filter.valueType, CimKeyBinding::ValueType::Reference);
    ASSERT_TRUE(filter.reference);
    EXPECT_EQ(filter.reference->host, "terminal-17");
    EXPECT_EQ(filter.reference->nameSpace, "root/interop");
    EXPECT_EQ(filter.reference->className, "CIM_IndicationFilter");
    ASSERT_EQ(filter.reference->keys.size(), 2u);
    EXPECT_EQ(filter.reference->keys[1].value, "qelsp-exporter");

    const CimKeyBinding& handler = subscription.keys[1];
    ASSERT_TRUE(handler.reference);
    // An empty host means that the reference names none. The filter's reference above has one, so
    // both forms are read from a single answer.
    EXPECT_EQ(handler.reference->host, "");
    EXPECT_EQ(handler.reference->nameSpace, "root/interop");
    ASSERT_EQ(handler.reference->keys.size(), 2u);
    EXPECT_EQ(handler.reference->keys[1].valueType, CimKeyBinding::ValueType::Numeric);
    EXPECT_EQ(handler.reference->keys[1].type, CimType::Uint16);
    EXPECT_EQ(handler.reference->keys[1].value, "19850");

    Exchange deletion = Answer("delete-done.xml");
    // The method must be that of the document, or the answer is refused as one to another method.
    // A deletion returns nothing, and Ok() alone tells that it worked.
    deletion.method = "DeleteInstance";
    EXPECT_TRUE(ReadBothWays(deletion).Ok());
}

// One broken answer and the verdict expected. The code is the CIM status for a failure of kind
// Cim, the HTTP status for Http, and 0 for Document.
struct FailureCase
{
    const char* what;
    // A function rather than a finished Exchange: the data file is read when the test runs, not
    // while the table is set up before main. A file that cannot be read then affects its own test
    // only.
    std::function<Exchange()> exchange;
    CimFailure::Kind kind;
    long code;
    // Searched for anywhere in the description, so a case may give just the telling part.
    const char* text; // part of the failure's description
};

// Shows the case's name when a test fails; GoogleTest would otherwise print the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const FailureCase& failureCase)
{
    return out << failureCase.what;
}

class ResponseFailureTest : public testing::TestWithParam<FailureCase>
{
};

TEST_P(ResponseFailureTest, SaysWhatAndWhere)
{
    const FailureCase& failureCase = GetParam();
    const CimResult result = ReadBothWays(failureCase.exchange());
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.failure->kind, failureCase.kind) << result.failure->Describe();
    EXPECT_EQ(result.failure->code, failureCase.code) << result.failure->Describe();
    EXPECT_NE(result.failure->Describe().find(failureCase.text), std::string::npos)
        << "expected: " << failureCase.text << "\n  actual: " << result.failure->Describe();
    // A failure leaves no instances behind, not even ones read in full before it. In "too many
    // instances" the first was complete and within the limit.
    EXPECT_TRUE(result.instances.empty());
}

namespace
{
using Kind = CimFailure::Kind;

// The change is applied after the document is loaded and on top of the defaults of Exchange. Only
// the pointer to the file name is kept, so pass a string literal, which outlives the table.
std::function<Exchange()> File(const char* file, std::function<void(Exchange&)> change = [](Exchange&) {})
{
    return [file, change] {
        Exchange exchange = Answer(file);
        change(exchange);
        return exchange;
    };
}

// Wraps a change of limits as a change for File. maxValueBytes holds for attributes as well as
// text: with 30, a VALUE is refused at byte 898, but with 20 a CLASSORIGIN attribute is refused
// earlier, at byte 622.
std::function<void(Exchange&)> Limit(std::function<void(CimXmlLimits&)> limit)
{
    return [limit](Exchange& exchange) { exchange.limit = limit; };
}

// Replaces the whole head, so the list must bring its own closing "\r\n". With it the table shows
// that an HTTP error comes first: under status 401 the CIM error document in the body is not what
// gets reported. An empty list stands for no response at all.
std::function<void(Exchange&)> Head(std::vector<std::string> head)
{
    return [head](Exchange& exchange) { exchange.head = head; };
}

// Many texts give the exact line, column and byte, so even a changed indent in a data file can
// break a case here. The limits are set just below what the document holds: 1 instance where there
// are 2, or 20 properties where there are 21.
const FailureCase kFailures[] = {
    {"error element", File("error-invalid-class.xml"), Kind::Cim, 5,
     "CIM error 5 (CIM_ERR_INVALID_CLASS): CIM_ERR_INVALID_CLASS: ZEB_SpNumericSensorX"},
    {"error in trailer", File("truncated.xml", [](Exchange& e) {
         // The body is cut short as well, and the next case shows that by itself this is a
         // Document failure. The error in the trailer must win, as it tells why the body ended.
         // The trailer gives only the number 27; the parser adds the name
         // CIM_ERR_SERVER_LIMITS_EXCEEDED.
         e.trailers = {"CIMStatusCode: 27\r\n", "CIMStatusCodeDescription: too many\r\n"};
     }),
     Kind::Cim, 27, "(CIM_ERR_SERVER_LIMITS_EXCEEDED): too many"},
    {"truncated", File("truncated.xml"), Kind::Document, 0, "malformed XML: document ends early at line 27, column 74 (byte 1999)"},
    {"crossed tags", File("crossed-tags.xml"), Kind::Document, 0, "malformed XML: mismatched tag at line 3, column 89 (byte 277)"},
    {"wrong nesting", File("wrong-nesting.xml"), Kind::Document, 0,
     "PROPERTY at line 3, column 1 (byte 189): unexpected inside IRETURNVALUE"},
    {"missing property", File("missing-property.xml", [](Exchange& e) { e.required = ZebClasses::SensorRequirements(); }),
     Kind::Document, 0, "ZEB_SpNumericSensor at line 11, column 13 (byte 453): property CurrentState missing"},
    {"property without type", File("property-without-type.xml"), Kind::Document, 0,
     "PROPERTY at line 20, column 15 (byte 1393): no TYPE attribute"},
    {"value out of range", File("value-out-of-range.xml"), Kind::Document, 0,
     "VALUE at line 27, column 56 (byte 1981): uint16 value out of range for uint16"},
    {"answer to another request", File("other-message-id.xml"), Kind::Document, 0, "answers message 999, not 1001"},
    {"answer to another method", File("enumerate-sensors.xml", [](Exchange& e) { e.method = "GetInstance"; }),
     Kind::Document, 0, "answers EnumerateInstances, not GetInstance"},
    {"entity expansion", File("billion-laughs.xml"), Kind::Document, 0, "document type declarations are not accepted at line 2"},
    {"external entity", File("external-entity.xml"), Kind::Document, 0, "malformed XML: undefined entity at line 2"},
    {"unsupported CIM version", File("cim-version-3.xml", [](Exchange& e) { e.method = "DeleteInstance"; }),
     Kind::Document, 0, "CIMVERSION 3.0 is not supported"},
    {"huge value", File("enumerate-sensors.xml", Limit([](CimXmlLimits& l) { l.maxValueBytes = 30; })), Kind::Document,
     0, "VALUE at line 15, column 58 (byte 898): text longer than 30 bytes"},
    {"huge document", File("enumerate-sensors.xml", Limit([](CimXmlLimits& l) { l.maxDocumentBytes = 1000; })),
     Kind::Document, 0, "document larger than 1000 bytes"},
    {"too deep", File("create-subscription.xml", [](Exchange& e) {
         // Without the matching method the answer could be refused for that instead of for its
         // depth.
         e.method = "CreateInstance";
         e.limit = [](CimXmlLimits& l) { l.maxDepth = 10; };
     }),
     Kind::Document, 0, "elements nested deeper than 10 at line 11, column 16 (byte 318)"},
    {"too many instances", File("enumerate-sensors.xml", Limit([](CimXmlLimits& l) { l.maxInstances = 1; })),
     Kind::Document, 0, "IRETURNVALUE at line 6, column 9 (byte 198): more than 1 objects returned"},
    {"too many properties", File("enumerate-sensors.xml", Limit([](CimXmlLimits& l) { l.maxProperties = 20; })),
     Kind::Document, 0, "more than 20 properties in one instance"},
    {"text beside elements", File("text-beside-elements.xml"), Kind::Document, 0,
     "text beside elements in INSTANCE at line 14, column 15 (byte 755)"},
    {"huge attribute", File("enumerate-sensors.xml", Limit([](CimXmlLimits& l) { l.maxValueBytes = 20; })),
     Kind::Document, 0, "attribute CLASSORIGIN longer than 20 bytes at line 13, column 15 (byte 622)"},
    {"too many attributes", File("enumerate-sensors.xml", Limit([](CimXmlLimits& l) { l.maxAttributes = 1; })),
     Kind::Document, 0, "more than 1 attributes at line 2, column 1 (byte 40)"},
    {"too many elements", File("enumerate-sensors.xml", Limit([](CimXmlLimits& l) { l.maxElements = 50; })),
     Kind::Document, 0, "more than 50 elements"},
    // With a property list: what is asked for is checked as before, and what is passed over
    // still counts towards the element limit and must still be well placed.
    {"value out of range, asked for", File("value-out-of-range.xml", [](Exchange& e) { e.propertyList = {"BaseUnits"}; }),
     Kind::Document, 0, "VALUE at line 27, column 56 (byte 1981): uint16 value out of range for uint16"},
    {"text beside elements passed over", File("text-beside-elements.xml", [](Exchange& e) { e.propertyList = {"Name"}; }),
     Kind::Document, 0, "text beside elements in INSTANCE at line 14, column 15 (byte 755)"},
    {"too many elements passed over", File("enumerate-sensors.xml", [](Exchange& e) {
         // Everything but Name is passed over, yet the limit of 50 is hit as in the case without a
         // list: skipped elements cost their share too.
         e.propertyList = {"Name"};
         e.limit = [](CimXmlLimits& l) { l.maxElements = 50; };
     }),
     Kind::Document, 0, "more than 50 elements"},
    {"web page", File("enumerate-sensors.xml", Head({"HTTP/1.1 200 OK\r\n", "Content-Type: text/html\r\n", "\r\n"})),
     Kind::Document, 0, "Content-Type \"text/html\" is no CIM-XML response"},
    {"no content type", File("enumerate-sensors.xml", Head({"HTTP/1.1 200 OK\r\n", "\r\n"})), Kind::Document, 0,
     "response without Content-Type"},
    {"not a method response", File("enumerate-sensors.xml", Head({"HTTP/1.1 200 OK\r\n", "Content-Type: text/xml\r\n",
                                                                  "CIMOperation: MethodCall\r\n", "\r\n"})),
     Kind::Document, 0, "CIMOperation \"MethodCall\" is no method response"},
    {"refused request", File("error-invalid-class.xml", Head({"HTTP/1.1 400 Bad Request\r\n", "CIMError: request-not-valid\r\n",
                                                              "Content-Type: text/html\r\n", "\r\n"})),
     Kind::Http, 400, "HTTP 400: Bad Request (CIMError: request-not-valid)"},
    {"unauthorised", File("error-invalid-class.xml", Head({"HTTP/1.1 401 Unauthorized\r\n", "\r\n"})), Kind::Http, 401,
     "HTTP 401: Unauthorized"},
    {"no response", File("enumerate-sensors.xml", Head({})), Kind::Document, 0, "no HTTP response"},
};

INSTANTIATE_TEST_SUITE_P(Answers, ResponseFailureTest, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "error in trailer" becomes "error_in_trailer". The names must still
                             // differ after that, so two cases may not be told apart by
                             // punctuation alone.
                             std::string name = info.param.what;
                             // Works on the copy, since the table entry is const. The cast keeps a
                             // negative char from reaching isalnum, which is undefined for it.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });
}
