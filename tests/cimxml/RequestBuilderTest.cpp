// Requests as an object manager receives them: the exact documents and header fields, values
// escaped so that a parser reads them back unchanged, and values XML cannot carry refused.
#include "TestData.h"

#include "IndicationSubscription.h"
#include "RequestBuilder.h"
#include "XmlReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

using namespace qelsp::cimxml;

namespace
{
// A file of data/ as the builder writes it: the files are indented for reading, the requests
// carry no white space between elements.
std::string Expected(const std::string& name)
{
    // Lines are joined with nothing between them and lose their leading spaces only. A tag broken
    // over two lines in the file therefore needs a space at the end of the first, or its
    // attributes would run together.
    std::string compact;
    for (std::istringstream lines(ReadData(name)); lines;)
    {
        std::string line;
        std::getline(lines, line);
        // For an empty line find_first_not_of gives npos, and substr(npos) would throw. min turns
        // it into the line's size, which yields an empty string. The last, failing getline leaves
        // such an empty line too, so it adds nothing.
        compact += line.substr(std::min(line.find_first_not_of(' '), line.size()));
        // Two line ends are part of the expected body: one after the XML declaration and one at
        // the very end.
        if (line.rfind("<?xml", 0) == 0)
            compact += '\n';
    }
    return compact + '\n';
}

// "(none)" stands for a missing field, so that a comparison fails with a readable message instead
// of following a null pointer.
std::string Header(const CimRequest& request, const char* name)
{
    const std::string* value = request.headers.Find(name);
    return value ? *value : "(none)";
}

// The subscription's two references as CreateInstance returns them: one with host and
// namespace, one bare.
CimInstancePath FilterPath()
{
    CimInstancePath path;
    path.host = "terminal-17";
    path.nameSpace = "root/interop";
    path.className = "CIM_IndicationFilter";
    // A string key carries neither a CIM type nor a referenced path, hence the last two fields are
    // empty.
    path.keys = {{"Name", CimKeyBinding::ValueType::String, "qelsp-exporter", std::nullopt, nullptr}};
    return path;
}

CimInstancePath DestinationPath()
{
    // Host and namespace stay unset, so the subscription's document shows a reference written
    // without them beside FilterPath's full one.
    CimInstancePath path;
    path.className = "CIM_ListenerDestinationCIMXML";
    path.keys = {{"Name", CimKeyBinding::ValueType::String, "qelsp-exporter", std::nullopt, nullptr},
                 {"Port", CimKeyBinding::ValueType::Numeric, "19850", CimType::Uint16, nullptr}};
    return path;
}

// Follows child indexes downwards: {2, 0} is the first child of the third child, and an empty
// route gives the element itself.
XmlElement Descend(const XmlElement& element, std::initializer_list<std::size_t> route)
{
    XmlElement at = element;
    for (std::size_t index : route)
    {
        EXPECT_LT(index, at.Children().size()) << at.Describe();
        at = at.Children()[index];
    }
    return at;
}
}

TEST(RequestBuilderTest, EnumerateInstancesAsAMonitoringClientAsks)
{
    RequestBuilder builder;
    const CimRequest request = builder.EnumerateInstances("root/cimv2", "ZEB_SpNumericSensor");
    EXPECT_EQ(request.body, Expected("request-enumerate.xml"));
    EXPECT_EQ(request.method, "EnumerateInstances");
    // A new builder begins at 1. The expected document was written for that number, so this must
    // be the builder's first request.
    EXPECT_EQ(request.messageId, "1");
    EXPECT_EQ(Header(request, "Content-Type"), "application/xml; charset=\"utf-8\"");
    EXPECT_EQ(Header(request, "CIMOperation"), "MethodCall");
    EXPECT_EQ(Header(request, "CIMMethod"), "EnumerateInstances");
    EXPECT_EQ(Header(request, "CIMObject"), "root/cimv2");
    EXPECT_EQ(Header(request, "CIMProtocolVersion"), "1.0");

    // Every request has an ID of its own, for its answer to be matched to it.
    EXPECT_EQ(builder.EnumerateInstances("root/cimv2", "ZEB_LedAlarmDevice").messageId, "2");
}

TEST(RequestBuilderTest, SubscriptionInstancesAndTheirRemoval)
{
    // One builder makes all four requests and numbers them as it goes, so the expected documents
    // fit only this order of calls.
    RequestBuilder builder;
    const CimRequest filter = builder.CreateInstance(
        "root/interop", IndicationSubscription::Filter("qelsp-exporter", "SELECT * FROM ZEB_SpNumericSensorAlert",
                                                       "root/cimv2"));
    EXPECT_EQ(filter.body, Expected("request-create-filter.xml"));
    EXPECT_EQ(Header(filter, "CIMMethod"), "CreateInstance");
    EXPECT_EQ(Header(filter, "CIMObject"), "root/interop");

    const CimRequest subscription = builder.CreateInstance(
        "root/interop", IndicationSubscription::Subscription(FilterPath(), DestinationPath()));
    EXPECT_EQ(subscription.body, Expected("request-create-subscription.xml"));

    CimInstancePath subscriptionPath;
    subscriptionPath.className = "CIM_IndicationSubscription";
    // A reference key leaves its value text empty and holds the path it refers to through the
    // shared pointer.
    subscriptionPath.keys = {
        {"Filter", CimKeyBinding::ValueType::Reference, "", std::nullopt, std::make_shared<CimInstancePath>(FilterPath())},
        {"Handler", CimKeyBinding::ValueType::Reference, "", std::nullopt,
         std::make_shared<CimInstancePath>(DestinationPath())}};
    // The path has no namespace of its own. The request goes to the one passed here, as the
    // CIMObject field below confirms.
    const CimRequest removal = builder.DeleteInstance("root/PG_InterOp", subscriptionPath);
    EXPECT_EQ(removal.body, Expected("request-delete-subscription.xml"));
    EXPECT_EQ(Header(removal, "CIMMethod"), "DeleteInstance");
    EXPECT_EQ(Header(removal, "CIMObject"), "root/PG_InterOp");

    // Whether the object manager still has it: every property, the same name.
    const CimRequest check = builder.GetInstance("root/PG_InterOp", subscriptionPath);
    EXPECT_EQ(check.body, Expected("request-get-subscription.xml"));
    EXPECT_EQ(Header(check, "CIMMethod"), "GetInstance");
}

TEST(RequestBuilderTest, ValuesComeBackUnchangedThroughAParser)
{
    // Markup characters and both quotes need escaping. An XML parser turns a raw CR, LF or tab in
    // an attribute into a space, so these must travel as character references. "]]>" may not stand
    // bare in text, and the ready-made "&amp;" must come back as five characters, not as "&". The
    // last two bytes are one UTF-8 character.
    const std::string hostile = "a<b>&c\"d'e\r\n\tf ]]> &amp; \xC3\xA9";
    RequestBuilder builder;
    const CimRequest request = builder.CreateInstance(
        "root/odd name", IndicationSubscription::Destination(hostile, hostile, "http://127.0.0.1:19850/" + hostile));
    // In the header field the space is percent-encoded while the slash between the namespace's
    // parts stays.
    EXPECT_EQ(Header(request, "CIMObject"), "root/odd%20name");

    XmlReader reader(CimXmlLimits{});
    ASSERT_TRUE(reader.Feed(request.body.data(), request.body.size()) && reader.Finish()) << reader.Error();
    // CIM / MESSAGE / SIMPLEREQ / IMETHODCALL / IPARAMVALUE / INSTANCE
    const XmlElement instance = Descend(reader.Root(), {0, 0, 0, 1, 0});
    ASSERT_EQ(instance.Name(), "INSTANCE");
    EXPECT_EQ(instance.Attribute("CLASSNAME").value_or(""), hostile); // attribute: white space kept too
    ASSERT_EQ(instance.Children().size(), 3u);
    EXPECT_EQ(Descend(instance, {1, 0}).Text(), hostile); // Name's VALUE
    EXPECT_EQ(Descend(instance, {2, 0}).Text(), "http://127.0.0.1:19850/" + hostile);
}

TEST(RequestBuilderTest, RefusesWhatCannotBeSentUnchanged)
{
    RequestBuilder builder;
    // The exception may come from building the filter or from building the request. The test asks
    // only that no request comes out.
    const auto filterNamed = [&](const std::string& name) {
        builder.CreateInstance("root/interop", IndicationSubscription::Filter(name, "SELECT * FROM X", "root/cimv2"));
    };
    // The length is 3 + 1 + 4 = 8. Without it the string would end at the NUL and hold a harmless
    // "nul".
    EXPECT_THROW(filterNamed(std::string("nul\0byte", 8)), std::invalid_argument);
    // XML 1.0 has no way to carry this control character, not even as a character reference.
    EXPECT_THROW(filterNamed("escape\x1b[0m"), std::invalid_argument);
    EXPECT_THROW(filterNamed("cut \xC3"), std::invalid_argument);       // truncated UTF-8
    // These two bytes would decode to 0x2F, a slash, which UTF-8 allows in its one-byte form only.
    EXPECT_THROW(filterNamed("overlong \xC0\xAF"), std::invalid_argument);
    // These three bytes would decode to U+D800, half of a surrogate pair and no character by
    // itself.
    EXPECT_THROW(filterNamed("surrogate \xED\xA0\x80"), std::invalid_argument);
    // A namespace may have no empty part between slashes, nor be empty altogether.
    EXPECT_THROW(builder.EnumerateInstances("root//cimv2", "X"), std::invalid_argument);
    EXPECT_THROW(builder.EnumerateInstances("", "X"), std::invalid_argument);

    CimInstance typed;
    typed.className = "X";
    CimProperty port;
    port.name = "Port";
    port.type = CimType::Uint16;
    port.isNull = false;
    // One more than a uint16 can hold, 65535. isNull has to be false for the property to have a
    // value at all.
    port.value = "65536";
    typed.properties = {port};
    EXPECT_THROW(builder.CreateInstance("root/interop", typed), std::invalid_argument);
}
