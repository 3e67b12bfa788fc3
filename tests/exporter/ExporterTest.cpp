// The exporter in this process, on the emulated terminal, through its real HTTP path.
#include "ExporterTestSupport.h"
#include "HttpClient.h"
#include "MetricsScan.h"
#include "support/EmulatorControl.h"
#include "support/OpenDescriptors.h"

#include "Collector.h"
#include "Exporter.h"
#include "ListenSocket.h"
#include "TerminalIdentity.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
const std::string Version = QELSP_EXPORTER_VERSION;
const std::string DefaultProfile = QELSP_DEFAULT_PROFILE;

class DeviceExporter : public ExporterOnEmulatedTerminal
{
protected:
    void StartExporter(double retrySeconds = 30)
    {
        ExporterOnEmulatedTerminal::StartExporter(std::make_unique<qelsp::Collector>(Version, qelsp::BiosVersionPath),
                                                  retrySeconds);
    }

    std::optional<double> Sample(const std::string& series) { return SampleValue(Metrics(), series); }

    bool EventuallySample(const std::string& series, double value)
    {
        return WaitFor([&] { return Sample(series) == value; });
    }
};

const std::string ServiceUp = "qelsp_up{collector=\"service\"}";
const std::string CpuFan = "{name=\"CPU Fan\",handle=\"00020000\",kind=\"fan\"";

TEST_F(DeviceExporter, DefaultTerminalMatchesGoldenFileAndPassesPromtool)
{
    StartExporter();
    ASSERT_TRUE(EventuallySample(ServiceUp, 1));
    const HttpResponse response = HttpGet(m_Port, "/metrics");
    ASSERT_EQ(response.status, 200);
    EXPECT_NE(response.headers.find("Content-Type: text/plain; version=0.0.4; charset=utf-8"), std::string::npos)
        << response.headers;

    EXPECT_EQ(TerminalMetricsOf(response.body), GoldenMetrics());

    ExpectPromtoolAccepts(response.body);
}

// The sensor's name as the firmware gives it, quote, backslash, line feed and non-ASCII text in
// it, through the library and the HTTP path.
TEST_F(DeviceExporter, FirmwareNamesAreEscapedOnTheWire)
{
    std::string profile = ReadFile(DefaultProfile);
    const std::string from = "description = \"CPU Fan\"";
    ASSERT_NE(profile.find(from), std::string::npos);
    profile.replace(profile.find(from), from.size(), "description = \"CPU \\\"Fan\\\" A\\\\B\\nL\u00fcfter\"");
    m_Emulator->LoadProfileText(profile);
    StartExporter();
    ASSERT_TRUE(EventuallySample(ServiceUp, 1));
    const std::string metrics = Metrics();
    EXPECT_EQ(SampleValue(metrics, "qelsp_fan_speed_rpm{name=\"CPU \\\"Fan\\\" A\\\\B\\nL\u00fcfter\",handle=\"00020000\",kind=\"fan\"}"),
              3150)
        << metrics;
    ExpectPromtoolAccepts(metrics);
}

// A change and its return both count, though a scrape after them sees the sensor as before.
TEST_F(DeviceExporter, StateComesFromAlertsAndChangesAreCounted)
{
    StartExporter();
    ASSERT_TRUE(EventuallySample(ServiceUp, 1));
    EXPECT_EQ(Sample("qelsp_sensor_state_changes_total" + CpuFan + "}"), 0);

    m_Emulator->SetReading(QELEMU_FAN, 0, 0);
    ASSERT_TRUE(EventuallySample("qelsp_sensor_state" + CpuFan + ",state=\"Critical\"}", 1));
    std::string metrics = Metrics();
    EXPECT_EQ(SampleValue(metrics, "qelsp_sensor_state" + CpuFan + ",state=\"Ok\"}"), 0);
    EXPECT_EQ(SampleValue(metrics, "qelsp_fan_speed_rpm" + CpuFan + "}"), 0);
    EXPECT_EQ(SampleValue(metrics, "qelsp_sensor_state_changes_total" + CpuFan + "}"), 1);

    // Out and back between two scrapes.
    m_Emulator->SetReading(QELEMU_FAN, 0, 3150);
    ASSERT_TRUE(WaitFor([&] { return m_Emulator->PendingAlerts() == 0; }));
    m_Emulator->SetReading(QELEMU_FAN, 0, 100);
    ASSERT_TRUE(WaitFor([&] { return m_Emulator->PendingAlerts() == 0; }));
    m_Emulator->SetReading(QELEMU_FAN, 0, 3150);
    ASSERT_TRUE(EventuallySample("qelsp_sensor_state_changes_total" + CpuFan + "}", 4));
    metrics = Metrics();
    EXPECT_EQ(SampleValue(metrics, "qelsp_sensor_state" + CpuFan + ",state=\"Ok\"}"), 1);
    EXPECT_EQ(SampleValue(metrics, "qelsp_sensor_state_changes_total{name=\"Chassis Fan\",handle=\"00020001\",kind=\"fan\"}"), 0);
}

// A reading beyond a threshold leaves the state as the processor's alerts last said.
TEST_F(DeviceExporter, StateIsNeverComputedFromThresholds)
{
    StartExporter();
    ASSERT_TRUE(EventuallySample(ServiceUp, 1));
    // Alert polls fail, so the alert the stopped fan raises stays with the processor.
    m_Emulator->Fault(QELEMU_FAULT_EXCHANGE_FAILS, QELEMU_FRAME_ALERT_POLL, QELEMU_ALWAYS);
    m_Emulator->SetReading(QELEMU_FAN, 0, 0);
    ASSERT_TRUE(EventuallySample("qelsp_fan_speed_rpm" + CpuFan + "}", 0));
    EXPECT_EQ(Sample("qelsp_sensor_state" + CpuFan + ",state=\"Ok\"}"), 1);

    m_Emulator->Fault(QELEMU_FAULT_EXCHANGE_FAILS, QELEMU_FRAME_ALERT_POLL, 0);
    EXPECT_TRUE(EventuallySample("qelsp_sensor_state" + CpuFan + ",state=\"Critical\"}", 1));
}

TEST_F(DeviceExporter, FailedStartIsServedThenRetriedUntilItRecovers)
{
    m_Emulator->Fault(QELEMU_FAULT_DEVICE_MISSING, 0, QELEMU_ALWAYS);
    StartExporter(0.05);
    ASSERT_TRUE(WaitFor([&] { return Sample("qelsp_service_start_attempts_total").value_or(0) >= 3; }));
    const std::string failing = Metrics();
    EXPECT_EQ(SampleValue(failing, ServiceUp), 0);
    EXPECT_EQ(SampleValue(failing, "qelsp_service_start_code{result=\"SC_DRIVER_OPEN_FAILED\"}"), 6);
    EXPECT_TRUE(HasFamily(failing, "qelsp_terminal_info"));
    EXPECT_FALSE(HasFamily(failing, "qelsp_voltage_volts"));
    EXPECT_FALSE(HasFamily(failing, "qelsp_led_lit"));
    EXPECT_EQ(SampleValue(failing, "qelsp_up{collector=\"sensors\"}"), std::nullopt);

    m_Emulator->Fault(QELEMU_FAULT_DEVICE_MISSING, 0, 0);
    ASSERT_TRUE(EventuallySample(ServiceUp, 1));
    const std::string recovered = Metrics();
    EXPECT_EQ(SampleValue(recovered, "qelsp_service_start_code{result=\"SC_OK\"}"), 0);
    EXPECT_EQ(SampleValue(recovered, "qelsp_voltage_volts{name=\"CPU Core\",handle=\"00010000\",kind=\"voltage\"}"), 1.21);
    // One line for the failure however many attempts, one for the recovery.
    EXPECT_EQ(LogLinesWith("did not start"), 1u);
    EXPECT_EQ(LogLinesWith("started; it had failed with SC_DRIVER_OPEN_FAILED"), 1u);
}

struct RequestCase
{
    const char* what;
    std::string request;
    int status;  // 0: any refusal, a reply other than 200 or none before the server closes
};

TEST_F(DeviceExporter, AnswersEachRequestAsHttpSays)
{
    StartExporter();
    ASSERT_TRUE(EventuallySample(ServiceUp, 1));
    const std::string host = "Host: 127.0.0.1\r\nConnection: close\r\n";
    const RequestCase cases[] = {
        {"unknown path", "GET /nothing HTTP/1.1\r\n" + host + "\r\n", 404},
        {"POST with a body", "POST /metrics HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 405},
        {"DELETE", "DELETE /metrics HTTP/1.1\r\n" + host + "\r\n", 405},
        {"not HTTP at all", "\x01\x02garbage\r\n\r\n", 0},
        {"request line cut short", "GET\r\n\r\n", 0},
        {"unknown version", "GET /metrics HTTP/7.0\r\n" + host + "\r\n", 505},
        {"header larger than the connection's memory", "GET /metrics HTTP/1.1\r\n" + host + "X-Big: " + std::string(70000, 'a') + "\r\n\r\n", 431},
        // Requests that servers on the way may read differently: refused whole.
        {"no Host", "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", 400},
        {"space before the colon", "GET /metrics HTTP/1.1\r\n" + host + "X-A : b\r\n\r\n", 400},
        {"tab before the colon", "GET /metrics HTTP/1.1\r\n" + host + "X-A\t: b\r\n\r\n", 400},
        {"a header folded into another", "GET /metrics HTTP/1.1\r\n" + host + "X-A: a\r\n Content-Length: 5\r\n\r\nhello", 400},
        {"two Content-Length", "GET /metrics HTTP/1.1\r\n" + host + "Content-Length: 0\r\nContent-Length: 5\r\n\r\nhello", 400},
        // No path takes a body: refused before it is read.
        {"GET with a body", "GET /metrics HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 413},
        {"GET with a chunked body", "GET /metrics HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 413},
    };
    for (const RequestCase& request : cases)
    {
        const HttpResponse response = ParseResponse(Exchange(m_Port, request.request));
        if (request.status == 0)
            EXPECT_NE(response.status, 200) << request.what;
        else
            EXPECT_EQ(response.status, request.status) << request.what;
    }
    const HttpResponse head = HttpGet(m_Port, "/metrics", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    const HttpResponse post = ParseResponse(Exchange(m_Port, "POST /metrics HTTP/1.1\r\n" + host + "\r\n"));
    EXPECT_NE(post.headers.find("Allow: GET, HEAD"), std::string::npos) << post.headers;
    const HttpResponse landing = HttpGet(m_Port, "/");
    EXPECT_EQ(landing.status, 200);
    EXPECT_NE(landing.body.find("href=\"/metrics\""), std::string::npos);
    EXPECT_EQ(landing.body.find("http-equiv=\"refresh\""), std::string::npos);
    // The page's query reaches it decoded: the first "refresh" counts.
    const HttpResponse reloading = HttpGet(m_Port, "/?other=1&refresh=%33%30&refresh=5");
    EXPECT_EQ(reloading.status, 200);
    EXPECT_NE(reloading.body.find("<meta http-equiv=\"refresh\" content=\"30\">"), std::string::npos);
    EXPECT_EQ(Sample(ServiceUp), 1);
}

// Idle connections and a client that never reads its replies, from one address, and many scrapes
// at once from another: the scrapes are served all along, and every descriptor is given back
// once the clients have gone.
TEST_F(DeviceExporter, BadClientsHoldUpNobodyAndLeakNothing)
{
    StartExporter();
    ASSERT_TRUE(EventuallySample(ServiceUp, 1));
    const size_t descriptors = OpenDescriptorsOf(getpid());
    {
        std::vector<int> idle;
        for (int i = 0; i < 40; ++i)
            idle.push_back(ConnectLoopback(m_Port, "127.0.0.2"));

        // Pipelined scrapes whose replies are never read: its connection's thread blocks once
        // the socket buffers are full.
        const int stalled = ConnectLoopback(m_Port, "127.0.0.2");
        const int small = 4096;
        setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        std::string burst;
        for (int i = 0; i < 2000; ++i)
            burst += request;
        size_t sent = 0;
        while (sent < burst.size())
        {
            const ssize_t done = send(stalled, burst.data() + sent, burst.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (done <= 0)
                break;
            sent += static_cast<size_t>(done);
        }

        std::vector<std::thread> scrapers;
        std::mutex resultsLock;
        std::vector<int> statuses;
        for (int i = 0; i < 16; ++i)
            scrapers.emplace_back([&] {
                KeepAliveClient client(m_Port);
                for (int round = 0; round < 5; ++round)
                {
                    const int status = client.Get("/metrics").status;
                    std::lock_guard<std::mutex> lock(resultsLock);
                    statuses.push_back(status);
                }
            });
        for (std::thread& scraper : scrapers)
            scraper.join();
        EXPECT_EQ(statuses, std::vector<int>(80, 200));

        close(stalled);
        for (const int fd : idle)
            close(fd);
    }
    // At most as many as before: a connection of the scrapes before may still have been closing.
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptorsOf(getpid()) <= descriptors; }))
        << OpenDescriptorsOf(getpid()) << " descriptors open, " << descriptors << " before";
    EXPECT_EQ(Sample(ServiceUp), 1);
}
}
