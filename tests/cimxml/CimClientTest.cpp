// The client against a loopback server of the test's own: what goes over the wire, and each
// way a call can fail reported with its kind and code (never with the password).
#include "LoopbackServer.h"
#include "TestData.h"

#include "CimClient.h"
#include "RequestBuilder.h"
#include "ZebClasses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace qelsp::cimxml;

namespace
{
constexpr const char* kPassword = "s3cret:with-colon";

std::string HttpAnswer(const std::string& statusLine, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// The recorded answer, made to answer the request actually sent.
std::string SensorsAnswering(const CimRequest& request)
{
    std::string body = ReadData("enumerate-sensors.xml");
    body.replace(body.find("ID=\"1001\""), 9, "ID=\"" + request.messageId + "\"");
    return LoopbackServer::CimXmlAnswer(body);
}

class CredentialsFile
{
public:
    CredentialsFile(const std::string& content, mode_t mode)
        : m_Path(testing::TempDir() + "cimxml-credentials-" + std::to_string(getpid()) + "-" + std::to_string(++s_Count))
    {
        std::ofstream(m_Path) << content;
        chmod(m_Path.c_str(), mode);
    }
    ~CredentialsFile() { unlink(m_Path.c_str()); }
    const std::string& Path() const { return m_Path; }

private:
    static inline int s_Count = 0;
    std::string m_Path;
};

CimClientOptions To(int port, long timeoutMs = 5000)
{
    CimClientOptions options;
    options.url = "http://127.0.0.1:" + std::to_string(port);
    options.timeoutMs = timeoutMs;
    return options;
}
}

TEST(CimClientTest, PostsTheRequestAndReadsTheAnswer)
{
    RequestBuilder builder;
    const CimRequest request = builder.EnumerateInstances("root/cimv2", ZebClasses::kSensor);
    LoopbackServer server(SensorsAnswering(request));
    const CredentialsFile credentials(std::string("monitor:") + kPassword + "\n", 0600);
    CimClientOptions options = To(server.Port());
    options.credentialsFile = credentials.Path();
    CimClient client(options);
    EXPECT_EQ(client.Url(), "http://127.0.0.1:" + std::to_string(server.Port()) + "/cimom");

    const CimResult result = client.Call(request, ZebClasses::SensorRequirements());
    ASSERT_TRUE(result.Ok()) << result.failure->Describe();
    EXPECT_EQ(result.instances.size(), 2u);

    const std::string sent = server.LastRequest();
    const std::string head = sent.substr(0, sent.find("\r\n\r\n") + 2);
    EXPECT_EQ(head.rfind("POST /cimom HTTP/1.1\r\n", 0), 0u) << head;
    for (const char* field : {"Content-Type: application/xml; charset=\"utf-8\"\r\n", "CIMOperation: MethodCall\r\n",
                              "CIMMethod: EnumerateInstances\r\n", "CIMObject: root/cimv2\r\n",
                              // base64 of "monitor:s3cret:with-colon"
                              "Authorization: Basic bW9uaXRvcjpzM2NyZXQ6d2l0aC1jb2xvbg==\r\n"})
        EXPECT_NE(head.find(field), std::string::npos) << field << " not in\n" << head;
    EXPECT_EQ(head.find("Expect:"), std::string::npos) << head;
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), request.body);
}

TEST(CimClientTest, FailuresCarryKindAndCode)
{
    RequestBuilder builder;
    const CimRequest request = builder.EnumerateInstances("root/cimv2", ZebClasses::kSensor);
    struct Case
    {
        const char* what;
        std::string answer;
        CimFailure::Kind kind;
        long code;
        const char* text;
    };
    const Case cases[] = {
        {"unauthorised", HttpAnswer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"cimom\"\r\n", ""),
         CimFailure::Kind::Http, 401, "HTTP 401: Unauthorized"},
        {"refused", HttpAnswer("400 Bad Request", "CIMError: request-not-well-formed\r\n", "<html/>"),
         CimFailure::Kind::Http, 400, "(CIMError: request-not-well-formed)"},
        {"cim error", LoopbackServer::CimXmlAnswer(ReadData("error-invalid-class.xml")), CimFailure::Kind::Document, 0,
         "answers message 1001, not"},
        {"cut off", "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 9999\r\n\r\n<CIM>",
         CimFailure::Kind::Transport, 18, "transport error 18"},
        {"too large", HttpAnswer("200 OK", "Content-Type: application/xml\r\n", std::string(5u << 20, ' ')),
         CimFailure::Kind::Document, 0, "response larger than 4194304 bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LoopbackServer server(c.answer);
        CimClient client(To(server.Port()));
        const CimResult result = client.Call(request);
        ASSERT_FALSE(result.Ok());
        EXPECT_EQ(result.failure->kind, c.kind) << result.failure->Describe();
        EXPECT_EQ(result.failure->code, c.code) << result.failure->Describe();
        EXPECT_NE(result.failure->Describe().find(c.text), std::string::npos) << result.failure->Describe();
    }
}

TEST(CimClientTest, TimesOutOnASilentServerAndResumesWhenItAnswers)
{
    RequestBuilder builder;
    const CimRequest first = builder.EnumerateInstances("root/cimv2", ZebClasses::kSensor);
    const CimRequest second = builder.EnumerateInstances("root/cimv2", ZebClasses::kSensor);
    LoopbackServer server(SensorsAnswering(second), 1);
    CimClient client(To(server.Port(), 200));

    const CimResult silent = client.Call(first);
    ASSERT_FALSE(silent.Ok());
    EXPECT_EQ(silent.failure->kind, CimFailure::Kind::Transport);
    EXPECT_EQ(silent.failure->code, 28) << silent.failure->Describe(); // CURLE_OPERATION_TIMEDOUT

    const CimResult answered = client.Call(second);
    ASSERT_TRUE(answered.Ok()) << answered.failure->Describe();
    EXPECT_EQ(answered.instances.size(), 2u);
}

TEST(CimClientTest, UnreachableOrUnsafeSetupsFailBeforeSending)
{
    int closedPort = 0;
    {
        LoopbackServer gone("");
        closedPort = gone.Port();
    }
    LoopbackServer plain(LoopbackServer::CimXmlAnswer(""));
    const CredentialsFile open(std::string("monitor:") + kPassword, 0644);
    const CredentialsFile noColon("s3cret-alone\n", 0600);
    const CredentialsFile empty("", 0600);

    struct Case
    {
        const char* what;
        CimClientOptions options;
        CimFailure::Kind kind;
        long code;
        const char* text;
    };
    const auto with = [](CimClientOptions options, const std::string& credentials) {
        options.credentialsFile = credentials;
        return options;
    };
    const auto at = [](const std::string& url) {
        CimClientOptions options;
        options.url = url;
        return options;
    };
    const Case cases[] = {
        {"nobody listening", To(closedPort), CimFailure::Kind::Transport, 7, "transport error 7"},
        {"password in the URL", at(std::string("http://monitor:") + kPassword + "@127.0.0.1:5988"),
         CimFailure::Kind::Setup, 0, "credentials file"},
        {"other scheme", at("ftp://127.0.0.1/"), CimFailure::Kind::Setup, 0, "scheme must be http or https"},
        {"no URL", at("localhost:5988 /cimom"), CimFailure::Kind::Setup, 0, "not a URL"},
        {"readable by all", with(To(plain.Port()), open.Path()), CimFailure::Kind::Setup, 0, "readable or writable by other users"},
        {"not user:password", with(To(plain.Port()), noColon.Path()), CimFailure::Kind::Setup, 0, "not user:password"},
        {"empty", with(To(plain.Port()), empty.Path()), CimFailure::Kind::Setup, 0, "not user:password"},
        {"missing", with(To(plain.Port()), "/nonexistent/credentials"), CimFailure::Kind::Setup, 0,
         "No such file or directory"},
    };
    RequestBuilder builder;
    const CimRequest request = builder.EnumerateInstances("root/cimv2", ZebClasses::kSensor);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CimClient client(c.options);
        const CimResult result = client.Call(request);
        ASSERT_FALSE(result.Ok());
        EXPECT_EQ(result.failure->kind, c.kind) << result.failure->Describe();
        EXPECT_EQ(result.failure->code, c.code) << result.failure->Describe();
        EXPECT_NE(result.failure->Describe().find(c.text), std::string::npos) << result.failure->Describe();
        EXPECT_EQ(result.failure->Describe().find("s3cret"), std::string::npos) << result.failure->Describe();
    }
}
