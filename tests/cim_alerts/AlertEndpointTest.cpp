// The listener endpoint over real HTTP: the export requests SFCB and OpenPegasus posted, as they
// posted them, taken and answered as they expect; anything else refused with the answer it calls
// for and never handed on.
#include "AlertTestSupport.h"
#include "cimxml/TestData.h"
#include "exporter/HttpClient.h"

#include "AlertEndpoint.h"
#include "ListenSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

using qelsp::AlertEndpoint;

namespace
{
const size_t BodyLimit = 4096;

// A recorded export request as its object manager sent it, posted to the path given.
std::string Recorded(const std::string& objectManager, const std::string& name, const std::string& path)
{
    const std::string file = "recorded/" + objectManager + "/" + name;
    std::istringstream head(ReadData(file + ".head"));
    std::string request, line;
    while (std::getline(head, line))
    {
        if (!line.empty() && line.back() == '\r') // as the files have them, with or without
            line.pop_back();
        if (request.empty() && line != "POST / HTTP/1.1")
            throw std::runtime_error(file + ": unexpected request line " + line);
        if (request.empty())
            line = "POST " + path + " HTTP/1.1";
        if (!line.empty())
            request += line + "\r\n";
    }
    return request + "\r\n" + ReadData(file + ".xml");
}

// An export request as both object managers send it, with header fields added or replaced.
std::string Export(const std::string& method, const std::string& path, const std::string& body,
                   const std::string& contentType = "application/xml; charset=\"utf-8\"",
                   const std::string& exportHeader = "CIMExport: MethodRequest\r\n")
{
    return method + " " + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: " + contentType + "\r\n" +
           exportHeader + "CIMExportMethod: ExportIndication\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

class AlertEndpointTest : public testing::Test
{
protected:
    void Open(AlertEndpoint::PeerCheck peers = [](const sockaddr&, const sockaddr&) { return std::nullopt; })
    {
        AlertEndpoint::Limits limits;
        limits.bodyBytes = BodyLimit;
        m_Endpoint = std::make_unique<AlertEndpoint>("127.0.0.1:0", std::move(peers), m_Alerts.Sink(), m_Log.Sink(), limits);
    }

    unsigned Port() const
    {
        const std::string& bound = m_Endpoint->Bound();
        return static_cast<unsigned>(std::stoul(bound.substr(bound.rfind(':') + 1)));
    }

    // The secret path of the URL given to the object manager.
    std::string Path() const
    {
        const std::string& url = m_Endpoint->Url();
        return url.substr(url.find('/', std::string("http://").size()));
    }

    HttpResponse Post(const std::string& request) const
    {
        KeepAliveClient client(Port());
        return client.Send(request);
    }

    Lines m_Log;
    Alerts m_Alerts;
    std::unique_ptr<AlertEndpoint> m_Endpoint;
};
}

TEST_F(AlertEndpointTest, RecordedExportsOfBothObjectManagersAreTakenOnOneConnectionEach)
{
    Open();
    ASSERT_EQ(m_Endpoint->Url(), "http://" + m_Endpoint->Bound() + Path());
    const struct
    {
        const char* objectManager;
        const char* ids[2];
    } recordings[] = {{"sfcb", {"1", "2"}}, {"pegasus", {"1008", "1010"}}};
    for (const auto& recording : recordings)
    {
        SCOPED_TRACE(recording.objectManager);
        KeepAliveClient client(Port());
        const char* const names[] = {"export-fan-critical", "export-fan-ok"};
        for (int i = 0; i < 2; ++i)
        {
            const HttpResponse response = client.Send(Recorded(recording.objectManager, names[i], Path()));
            EXPECT_EQ(response.status, 200);
            EXPECT_NE(response.headers.find("CIMExport: MethodResponse"), std::string::npos) << response.headers;
            EXPECT_NE(response.headers.find("Content-Type: application/xml"), std::string::npos) << response.headers;
            EXPECT_NE(response.body.find("<MESSAGE ID=\"" + std::string(recording.ids[i]) + "\""), std::string::npos)
                << response.body;
            EXPECT_NE(response.body.find("<EXPMETHODRESPONSE NAME=\"ExportIndication\"><IRETURNVALUE/>"),
                      std::string::npos)
                << response.body;
        }
    }

    const std::vector<qelsp::cimxml::CimInstance> alerts = m_Alerts.All();
    ASSERT_EQ(alerts.size(), 4u);
    const char* const states[] = {"Critical", "Ok", "Critical", "Ok"};
    for (size_t i = 0; i < alerts.size(); ++i)
    {
        EXPECT_EQ(alerts[i].className, "ZEB_SpNumericSensorAlert");
        EXPECT_EQ(alerts[i].Find("Name")->value, "CPU Fan(00020000)");
        EXPECT_EQ(alerts[i].Find("CurrentState")->value, states[i]);
    }
    EXPECT_EQ(m_Endpoint->Refused(), 0u);
    EXPECT_EQ(m_Log.Count("refused"), 0u) << m_Log.Joined();
}

TEST_F(AlertEndpointTest, RefusalsCarryTheAnswerTheyCallFor)
{
    Open();
    const std::string alert = ReadData("export-alert.xml");
    std::string withEntities = alert;
    withEntities.insert(withEntities.find('\n') + 1, "<!DOCTYPE CIM [<!ENTITY a \"aaaaaaaa\">]>\n");
    const struct
    {
        const char* what;
        std::string request;
        int status;
        const char* inHeaders;
        const char* inBody;
    } cases[] = {
        {"another path", Export("POST", "/alerts/" + std::string(32, '0'), alert), 404, "", ""},
        {"the root", Export("POST", "/", alert), 404, "", ""},
        {"the path and more", Export("POST", Path() + "0", alert), 404, "", ""},
        {"the path's beginning", Export("POST", Path().substr(0, Path().size() - 1), alert), 404, "", ""},
        {"GET", "GET " + Path() + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 405, "Allow: POST", ""},
        {"M-POST", Export("M-POST", Path(), alert), 405, "Allow: POST", ""},
        {"a body longer than the limit",
         "POST " + Path() + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/xml\r\nCIMExport: MethodRequest\r\n"
         "Content-Length: " + std::to_string(BodyLimit + 1) + "\r\n\r\n",
         413, "", ""},
        {"truncated XML", Export("POST", Path(), ReadData("export-truncated.xml")), 400,
         "CIMError: request-not-well-formed", ""},
        {"entity declarations", Export("POST", Path(), withEntities), 400, "CIMError: request-not-valid", ""},
        {"not XML", Export("POST", Path(), alert, "text/plain"), 415, "", ""},
        {"no CIMExport", Export("POST", Path(), alert, "application/xml", ""), 400, "CIMError: header-mismatch", ""},
        {"another indication class", Export("POST", Path(), ReadData("export-other-class.xml")), 200,
         "CIMExport: MethodResponse", "<ERROR CODE=\"4\""},
        {"another export method", Export("POST", Path(), ReadData("export-other-method.xml")), 200,
         "CIMExport: MethodResponse", "<ERROR CODE=\"7\""},
    };
    for (const auto& refused : cases)
    {
        SCOPED_TRACE(refused.what);
        const HttpResponse response = Post(refused.request);
        EXPECT_EQ(response.status, refused.status);
        EXPECT_NE(response.headers.find(refused.inHeaders), std::string::npos) << response.headers;
        EXPECT_NE(response.body.find(refused.inBody), std::string::npos) << response.body;
        if (refused.status != 200)
        {
            EXPECT_EQ(response.body, "");
        }
    }
    EXPECT_TRUE(m_Alerts.All().empty());
    EXPECT_EQ(m_Endpoint->Refused(), std::size(cases));
    // A length past what a number holds is refused by the HTTP server itself.
    EXPECT_EQ(Post("POST " + Path() + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 99999999999999999999999\r\n\r\n")
                  .status,
              413);
    // The first refusal is logged with its peer and why.
    EXPECT_EQ(m_Log.Count("alert listener: refused: from 127.0.0.1: HTTP 404: no listener at that path"), 1u)
        << m_Log.Joined();
}

TEST_F(AlertEndpointTest, RequestsCutOffOrGrowingPastTheLimitLeaveItServing)
{
    Open();
    const std::string request = Recorded("sfcb", "export-fan-critical", Path());
    {
        // A body that stops half-way, the connection closed.
        const int fd = ConnectLoopback(Port());
        const std::string half = request.substr(0, request.size() - 500);
        ASSERT_EQ(send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
        close(fd);
    }
    {
        // A chunked body of no stated length that grows past the limit: cut off, the connection
        // closed without an answer (the server can answer only once a body has ended).
        std::string chunked = "POST " + Path() + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/xml\r\n"
                              "CIMExport: MethodRequest\r\nCIMExportMethod: ExportIndication\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n";
        const std::string piece(1000, ' ');
        for (size_t sent = 0; sent <= BodyLimit; sent += piece.size())
            chunked += "3e8\r\n" + piece + "\r\n";
        EXPECT_EQ(ParseResponse(Exchange(Port(), chunked)).status, 0);
        EXPECT_EQ(m_Log.Count("HTTP 413: body growing past 4096 bytes; connection closed"), 1u) << m_Log.Joined();
    }
    EXPECT_EQ(Post(request).status, 200);
    EXPECT_EQ(m_Alerts.All().size(), 1u);
}

// Refused as they connect: nothing they send is read, no slot is kept for them.
TEST_F(AlertEndpointTest, PeersTheCheckRefusesAreClosedAsTheyConnect)
{
    std::mutex lock;
    std::string peerSeen, listenerSeen;
    Open([&](const sockaddr& peer, const sockaddr& listener) {
        std::lock_guard<std::mutex> guard(lock);
        peerSeen = qelsp::NumericHost(peer);
        listenerSeen = qelsp::NumericHost(listener) + ":" +
                       std::to_string(ntohs(reinterpret_cast<const sockaddr_in&>(listener).sin_port));
        return std::optional<std::string>("not this one");
    });
    EXPECT_EQ(ParseResponse(Exchange(Port(), Recorded("pegasus", "export-fan-critical", Path()))).status, 0);
    EXPECT_TRUE(m_Alerts.All().empty());
    EXPECT_EQ(m_Log.Count("from 127.0.0.1: connection refused: not this one"), 1u) << m_Log.Joined();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(peerSeen, "127.0.0.1");
    EXPECT_EQ(listenerSeen, m_Endpoint->Bound());
}

TEST_F(AlertEndpointTest, AnAlertItsOwnerCannotTakeIsAnsweredWithAFailure)
{
    AlertEndpoint::Limits limits;
    m_Endpoint = std::make_unique<AlertEndpoint>(
        "127.0.0.1:0", [](const sockaddr&, const sockaddr&) { return std::nullopt; },
        [](const qelsp::cimxml::CimInstance&) { throw std::runtime_error("no room"); }, m_Log.Sink(), limits);
    const HttpResponse response = Post(Recorded("sfcb", "export-fan-ok", Path()));
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("<MESSAGE ID=\"2\""), std::string::npos) << response.body;
    EXPECT_NE(response.body.find("<ERROR CODE=\"1\" DESCRIPTION=\"the alert was not taken: no room\""),
              std::string::npos)
        << response.body;
    EXPECT_EQ(m_Log.Count("CIM error 1: the alert was not taken: no room"), 1u) << m_Log.Joined();
}

TEST_F(AlertEndpointTest, EachListenerHasAnUnguessablePathOfItsOwn)
{
    Open();
    const std::string first = Path();
    Open();
    const std::string second = Path();
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second})
    {
        ASSERT_EQ(path.rfind("/alerts/", 0), 0u) << path;
        const std::string token = path.substr(std::string("/alerts/").size());
        EXPECT_EQ(token.size(), 32u) << token; // 128 bits
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    }
}

namespace
{
// A connection from this loopback address to the port, which has sent the start of a request
// line and nothing more.
int Trickling(const char* from, unsigned port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval bound{10, 0}; // only against a hang
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
        throw std::runtime_error(std::string("cannot connect from ") + from);
    send(socket, "POST /al", 8, MSG_NOSIGNAL);
    return socket;
}

// True once the listener closed the connection.
bool ClosedByListener(int socket)
{
    char byte;
    const ssize_t got = recv(socket, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}
}

// Peers that pass the address check but never show the path (another user of the object
// manager's host, say) hold a slot a short while at most, and no more than their address's share.
TEST_F(AlertEndpointTest, PeersWithoutThePathHoldNoSlotForLong)
{
    AlertEndpoint::Limits limits;
    limits.bodyBytes = BodyLimit;
    limits.pathDeadline = std::chrono::milliseconds(500);
    m_Endpoint = std::make_unique<AlertEndpoint>(
        "127.0.0.1:0", [](const sockaddr&, const sockaddr&) { return std::nullopt; }, m_Alerts.Sink(), m_Log.Sink(),
        limits);
    const std::string request = Recorded("sfcb", "export-fan-critical", Path());

    // 20 from one address, more than the 16 slots: 8 are kept (the per-address share), the rest
    // closed at once; a peer of another address still gets in.
    std::vector<int> held;
    for (int i = 0; i < 20; ++i)
        held.push_back(Trickling("127.0.0.2", Port()));
    EXPECT_EQ(Post(request).status, 200);
    EXPECT_EQ(m_Alerts.All().size(), 1u);

    // However slowly they go on, each is cut at its deadline.
    for (const int socket : held)
        send(socket, "e", 1, MSG_NOSIGNAL);
    size_t closed = 0;
    for (const int socket : held)
    {
        closed += ClosedByListener(socket);
        close(socket);
    }
    EXPECT_EQ(closed, held.size());
    EXPECT_EQ(m_Log.Count("from 127.0.0.2: no request for the listener's path within 500 ms; connection closed"), 1u)
        << m_Log.Joined();

    // From the object manager's own address: once its share is held, it waits no longer than the
    // deadline for a slot.
    held.clear();
    for (int i = 0; i < 8; ++i)
        held.push_back(Trickling("127.0.0.1", Port()));
    const std::string later = Recorded("pegasus", "export-fan-critical", Path());
    const auto posted = [&] {
        try
        {
            return Post(later).status == 200;
        }
        catch (const std::runtime_error&) // closed at once while the address's share is taken
        {
            return false;
        }
    };
    EXPECT_FALSE(posted());
    EXPECT_TRUE(WaitFor(posted));
    for (const int socket : held)
        close(socket);
    EXPECT_EQ(m_Alerts.All().size(), 2u);
}
