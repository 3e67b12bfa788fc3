// The exporter reading through an object manager, in this process, through its real HTTP path:
// an object manager on loopback that answers as SFCB and OpenPegasus did on the default emulated
// terminal, and fails in the ways a real one does. The emulated terminal stands in for /sys.
#include "ExporterTestSupport.h"
#include "HttpClient.h"
#include "MetricsScan.h"
#include "RecordedObjectManager.h"
#include "support/EmulatorControl.h"

#include "CimAlertListener.h"
#include "CimCollector.h"
#include "Exporter.h"
#include "ListenSocket.h"
#include "MetricsText.h"
#include "TerminalIdentity.h"
#include "ZebClasses.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Behaviour = RecordedObjectManager::Behaviour;

const std::string Recorded = QELSP_RECORDED_DIR;
const std::string ServiceUp = "qelsp_up{collector=\"service\"}";
const std::string CpuFanChanges = "qelsp_sensor_state_changes_total{name=\"CPU Fan\",handle=\"00020000\",kind=\"fan\"}";

qelsp::CimCollector::Settings CollectorSettings(const std::string& url, long timeoutMs)
{
    qelsp::CimCollector::Settings settings;
    settings.client.url = url;
    settings.client.timeoutMs = timeoutMs;
    settings.exporterVersion = QELSP_EXPORTER_VERSION;
    settings.biosVersionPath = qelsp::BiosVersionPath;
    return settings;
}

class ThroughObjectManager : public ExporterOnEmulatedTerminal
{
protected:
    void TearDown() override
    {
        m_Exporter.reset();
        m_ObjectManager.reset();
        ExporterOnEmulatedTerminal::TearDown();
    }

    // The exporter reading the recording of the directory; the start-up thread reads once and
    // then, with this retry interval, not again while a test runs.
    void StartExporter(const std::string& directory, Behaviour behaviour = Behaviour::Answer, long timeoutMs = 5000)
    {
        m_ObjectManager = std::make_unique<RecordedObjectManager>(Recorded + "/" + directory);
        m_ObjectManager->Set(behaviour);
        StartExporterAt(m_ObjectManager->Url(), timeoutMs);
    }

    void StartExporterAt(const std::string& url, long timeoutMs = 5000)
    {
        auto collector = std::make_unique<qelsp::CimCollector>(CollectorSettings(url, timeoutMs), Logger());
        if (m_Listen)
        {
            qelsp::CimAlertListener::Settings alerts;
            alerts.client.url = url;
            alerts.client.timeoutMs = timeoutMs;
            alerts.checkSeconds = 3600;  // checked when the reads recover, not otherwise
            qelsp::CimCollector* const counter = collector.get();
            collector->Listen(std::make_unique<qelsp::CimAlertListener>(
                alerts, [counter](const qelsp::cimxml::CimInstance& alert) { counter->Alert(alert); }, Logger()));
        }
        ExporterOnEmulatedTerminal::StartExporter(std::move(collector), 3600);
    }

    std::unique_ptr<RecordedObjectManager> m_ObjectManager;
    bool m_Listen = false;  // with an alert listener
};

class RecordedMetrics : public ThroughObjectManager, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(RecordedMetrics, AreTheDeviceSourcesApartFromTheSourceLabel)
{
    StartExporter(GetParam());
    const std::string metrics = Metrics();
    EXPECT_EQ(metrics, GoldenMetrics("cim"));
    ExpectPromtoolAccepts(metrics);
    // A read that finds the terminal unchanged serves the same text.
    EXPECT_EQ(Metrics(), metrics);
    EXPECT_EQ(LogLinesWith("11 sensors and 5 LEDs"), 1u);
}

INSTANTIATE_TEST_SUITE_P(ObjectManagers, RecordedMetrics, ::testing::Values("sfcb", "pegasus"));

struct FailureCase
{
    Behaviour behaviour;
    std::string series;  // the failure's series
};

// A failed read shows as the source's error and nothing of the terminal; the next read that is
// answered serves the terminal as before.
TEST_F(ThroughObjectManager, EachFailureShowsWhatFailedUntilTheObjectManagerAnswersAgain)
{
    const FailureCase cases[] = {
        {Behaviour::Close, "qelsp_source_error{source=\"cim\",kind=\"transport\",code=\"52\",class=\"ZEB_SpNumericSensor\"}"},
        {Behaviour::HttpError, "qelsp_source_error{source=\"cim\",kind=\"http\",code=\"500\",class=\"ZEB_SpNumericSensor\"}"},
        {Behaviour::CimError, "qelsp_source_error{source=\"cim\",kind=\"cim\",code=\"5\",class=\"ZEB_LedAlarmDevice\"}"},
        {Behaviour::BadDeviceId, "qelsp_source_error{source=\"cim\",kind=\"document\",code=\"0\",class=\"ZEB_SpNumericSensor\"}"},
    };
    StartExporter("sfcb");
    ASSERT_EQ(SampleValue(Metrics(), ServiceUp), 1);
    for (const FailureCase& test : cases)
    {
        m_ObjectManager->Set(test.behaviour);
        const std::string failing = Metrics();
        EXPECT_EQ(SampleValue(failing, ServiceUp), 0) << test.series;
        EXPECT_EQ(SampleValue(failing, test.series), 1) << failing;
        // Started once; a later failure is no failed start.
        EXPECT_EQ(SampleValue(failing, "qelsp_service_start_code{result=\"SC_OK\"}"), 0) << test.series;
        EXPECT_EQ(SampleValue(failing, "qelsp_service_start_attempts_total"), 1) << test.series;
        EXPECT_TRUE(HasFamily(failing, "qelsp_terminal_info"));
        EXPECT_FALSE(HasFamily(failing, "qelsp_voltage_volts")) << test.series;
        EXPECT_FALSE(HasFamily(failing, "qelsp_led_lit")) << test.series;
        ExpectPromtoolAccepts(failing);

        m_ObjectManager->Set(Behaviour::Answer);
        EXPECT_EQ(Metrics(), GoldenMetrics("cim")) << "after " << test.series;
    }
    // Each failure logged once, each recovery once.
    EXPECT_EQ(LogLinesWith("cannot read through the object manager"), std::size(cases));
    EXPECT_EQ(LogLinesWith("again: 11 sensors and 5 LEDs"), std::size(cases));
}

TEST_F(ThroughObjectManager, ReadsUntilTheFirstAnswerCountAsStartUpAttempts)
{
    // A port that takes no connection: bound, never listening, held until the test ends.
    const int unused = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(unused, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(unused, reinterpret_cast<sockaddr*>(&address), &length), 0);
    StartExporterAt("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    Metrics();
    const std::string refused = Metrics();
    EXPECT_EQ(SampleValue(refused, "qelsp_source_error{source=\"cim\",kind=\"transport\",code=\"7\",class=\"ZEB_SpNumericSensor\"}"), 1)
        << refused;
    EXPECT_EQ(SampleValue(refused, "qelsp_service_start_code{result=\"SC_NOT_INITIALISED\"}"), 1);
    // At least the two scrapes' (the first may have taken the start-up thread's read).
    EXPECT_GE(SampleValue(refused, "qelsp_service_start_attempts_total").value_or(0), 2);
    // The same failure at every read: told once.
    EXPECT_EQ(LogLinesWith("cannot read through the object manager"), 1u);
    close(unused);
}

TEST_F(ThroughObjectManager, AFirstAnswerAfterFailuresStartsAndIsCountedOnce)
{
    StartExporter("pegasus", Behaviour::HttpError);
    const std::string failing = Metrics();
    const double attempts = SampleValue(failing, "qelsp_service_start_attempts_total").value_or(0);
    EXPECT_GE(attempts, 1);
    EXPECT_EQ(SampleValue(failing, "qelsp_service_start_code{result=\"SC_NOT_INITIALISED\"}"), 1);

    m_ObjectManager->Set(Behaviour::Answer);
    std::string started = Metrics();
    EXPECT_EQ(SampleValue(started, "qelsp_service_start_code{result=\"SC_OK\"}"), 0);
    EXPECT_EQ(SampleValue(started, "qelsp_service_start_attempts_total"), attempts + 1);
    m_ObjectManager->Set(Behaviour::HttpError);
    Metrics();
    m_ObjectManager->Set(Behaviour::Answer);
    EXPECT_EQ(SampleValue(Metrics(), "qelsp_service_start_attempts_total"), attempts + 1);
}

// The listener checks its subscription when it starts, then (at an interval longer than the
// test) only when told: by each read that succeeds after failures.
TEST_F(ThroughObjectManager, EachRecoveryHasTheAlertListenerCheckItsSubscriptionAtOnce)
{
    m_Listen = true;
    StartExporter("sfcb", Behaviour::HttpError);
    // Its first attempt is over once it says why it failed.
    ASSERT_TRUE(WaitFor([&] { return LogLinesWith("alerts: cannot subscribe") == 1; }));
    EXPECT_EQ(SampleValue(Metrics(), ServiceUp), 0);
    unsigned before = m_ObjectManager->SubscriptionRequests();

    m_ObjectManager->Set(Behaviour::Answer);
    EXPECT_EQ(SampleValue(Metrics(), ServiceUp), 1);
    EXPECT_TRUE(WaitFor([&] { return m_ObjectManager->SubscriptionRequests() > before; }));
    // An answer that fits no subscription request: a failure of another kind, told once.
    ASSERT_TRUE(WaitFor([&] { return LogLinesWith("alerts: cannot subscribe") == 2; }));

    before = m_ObjectManager->SubscriptionRequests();
    m_ObjectManager->Set(Behaviour::Close);
    EXPECT_EQ(SampleValue(Metrics(), ServiceUp), 0);
    m_ObjectManager->Set(Behaviour::Answer);
    EXPECT_EQ(SampleValue(Metrics(), ServiceUp), 1);
    EXPECT_TRUE(WaitFor([&] { return m_ObjectManager->SubscriptionRequests() > before; }));
}

// Scrapes that come while the object manager sits on a request all end when the read times
// out, the status page too; they share that one read rather than each waiting for its own.
TEST_F(ThroughObjectManager, AStalledObjectManagerHoldsScrapesNoLongerThanOneTimeout)
{
    StartExporter("sfcb", Behaviour::Answer, 1500);
    ASSERT_EQ(SampleValue(Metrics(), ServiceUp), 1);
    m_ObjectManager->Set(Behaviour::Stall);
    const unsigned requestsBefore = m_ObjectManager->Requests();

    const int scrapes = 8;
    std::vector<std::thread> scrapers;
    std::mutex resultsLock;
    std::vector<std::optional<double>> timedOut;
    for (int i = 0; i < scrapes; ++i)
        scrapers.emplace_back([&] {
            const std::optional<double> value = SampleValue(
                Metrics(), "qelsp_source_error{source=\"cim\",kind=\"transport\",code=\"28\",class=\"ZEB_SpNumericSensor\"}");
            std::lock_guard<std::mutex> lock(resultsLock);
            timedOut.push_back(value);
        });
    const HttpResponse page = HttpGet(m_Port, "/");
    for (std::thread& scraper : scrapers)
        scraper.join();
    EXPECT_EQ(timedOut, std::vector<std::optional<double>>(scrapes, 1.0));
    EXPECT_NE(page.body.find("The object manager does not answer"), std::string::npos);
    EXPECT_LT(m_ObjectManager->Requests() - requestsBefore, static_cast<unsigned>(scrapes + 1));

    m_ObjectManager->Set(Behaviour::Answer);
    EXPECT_EQ(Metrics(), GoldenMetrics("cim"));
}

// What SFCB and OpenPegasus posted when the CPU fan stopped and ran again.
TEST_F(ThroughObjectManager, AlertsCountAsChangesOfTheSensorTheyName)
{
    for (const char* directory : {"sfcb", "pegasus"})
    {
        SCOPED_TRACE(directory);
        RecordedObjectManager objectManager(Recorded + "/" + directory);
        std::vector<std::string> announced;  // on this thread: Alert records the change
        qelsp::CimCollector::Settings settings = CollectorSettings(objectManager.Url(), 5000);
        settings.announce = [&announced](const qelsp::StateChangeRecord& change) {
            announced.push_back(change.name + " " + change.state);
        };
        qelsp::CimCollector collector(settings, Logger());
        // Before any read: the alert has the sensors read first.
        collector.Alert(RecordedObjectManager::Alert(Recorded + "/" + directory, "export-fan-critical"));
        EXPECT_EQ(objectManager.Requests(), 2u);
        EXPECT_EQ(SampleValue(qelsp::RenderMetrics(collector.Snapshot()), CpuFanChanges), 1);

        qelsp::cimxml::CimInstance back = RecordedObjectManager::Alert(Recorded + "/" + directory, "export-fan-ok");
        collector.Alert(back);
        qelsp::cimxml::CimInstance stranger = back;
        for (qelsp::cimxml::CimProperty& property : stranger.properties)
            if (property.name == "Name")
                property.value = "Rear Fan(00020007)";
        collector.Alert(stranger);

        const qelsp::TerminalSnapshot snapshot = collector.Snapshot();
        const std::string metrics = qelsp::RenderMetrics(snapshot);
        EXPECT_EQ(SampleValue(metrics, CpuFanChanges), 2) << metrics;
        EXPECT_EQ(SampleValue(metrics, "qelsp_sensor_state_changes_total{name=\"Chassis Fan\",handle=\"00020001\",kind=\"fan\"}"), 0);
        ASSERT_EQ(snapshot.recentChanges.size(), 2u);
        const qelsp::StateChangeRecord& stopped = snapshot.recentChanges[0];
        EXPECT_EQ(stopped.name, "CPU Fan");
        EXPECT_EQ(stopped.handle, 0x20000u);
        EXPECT_EQ(stopped.kind, qelsp::SensorKind::Fan);
        EXPECT_EQ(stopped.state, "Critical");
        // No reading in the alert: the sensor's last one.
        EXPECT_EQ(stopped.value, 3150);
        // When the provider made it, by its IndicationTime (UTC).
        const std::time_t made = std::chrono::system_clock::to_time_t(stopped.time);
        std::tm utc{};
        gmtime_r(&made, &utc);
        EXPECT_EQ(utc.tm_year + 1900, 2026);
        EXPECT_EQ(utc.tm_mon + 1, 12);
        EXPECT_EQ(utc.tm_mday, 18);
        EXPECT_EQ(utc.tm_hour, 14);
        EXPECT_EQ(utc.tm_min, std::string(directory) == "sfcb" ? 55 : 56);
        EXPECT_EQ(snapshot.recentChanges[1].state, "Ok");
        // The exporter's log is told of the two, not of the stranger.
        EXPECT_EQ(announced, (std::vector<std::string>{"CPU Fan Critical", "CPU Fan Ok"}));
    }
    EXPECT_EQ(LogLinesWith("alert for \"Rear Fan(00020007)\" ignored"), 2u);
}

// An IndicationTime the clock cannot hold, or no time at all, is taken as the time of arrival.
TEST_F(ThroughObjectManager, AnAlertsTimeIsItsIndicationTimeWhereTheClockCanHoldIt)
{
    RecordedObjectManager objectManager(Recorded + "/sfcb");
    qelsp::CimCollector collector(CollectorSettings(objectManager.Url(), 5000), [](const std::string&) {});
    ASSERT_EQ(collector.Start(), SC_OK);
    const struct
    {
        const char* indicationTime;
        bool arrival;  // taken as the time of arrival
    } cases[] = {
        {"20261218145530.250000-060", false},
        {"99991231235959.999999+000", true},
        {"00000101000000.000000+000", true},
        {"00000001010101.000001:000", true},
        {"2026121814553*.000000+000", true},
    };
    size_t recorded = 0;
    for (const auto& c : cases)
    {
        qelsp::cimxml::CimInstance alert = RecordedObjectManager::Alert(Recorded + "/sfcb", "export-fan-critical");
        for (qelsp::cimxml::CimProperty& property : alert.properties)
            if (property.name == "IndicationTime")
                property.value = c.indicationTime;
        const auto before = std::chrono::system_clock::now();
        collector.Alert(alert);
        const auto after = std::chrono::system_clock::now();
        const std::vector<qelsp::StateChangeRecord> changes = collector.Snapshot().recentChanges;
        ASSERT_EQ(changes.size(), ++recorded);
        const auto time = changes.back().time;
        if (c.arrival)
        {
            EXPECT_GE(time, before) << c.indicationTime;
            EXPECT_LE(time, after) << c.indicationTime;
        }
        else
        {
            // 15:55:30.25 UTC.
            EXPECT_EQ(time, std::chrono::system_clock::from_time_t(1797609330) + std::chrono::milliseconds(250))
                << c.indicationTime;
        }
    }
}

TEST_F(ThroughObjectManager, AReadingInTheAlertIsScaledByTheSensorsUnit)
{
    RecordedObjectManager objectManager(Recorded + "/sfcb");
    qelsp::CimCollector collector(CollectorSettings(objectManager.Url(), 5000), [](const std::string&) {});
    ASSERT_EQ(collector.Start(), SC_OK);
    qelsp::cimxml::CimInstance alert = RecordedObjectManager::Alert(Recorded + "/sfcb", "export-fan-critical");
    for (qelsp::cimxml::CimProperty& property : alert.properties)
        if (property.name == "Name")
            property.value = "CPU(00030000)";
    qelsp::cimxml::CimProperty reading;
    reading.name = "CurrentReading";
    reading.type = qelsp::cimxml::CimType::Sint32;
    reading.isNull = false;
    reading.value = "-125";
    alert.properties.push_back(reading);
    collector.Alert(alert);
    const qelsp::TerminalSnapshot snapshot = collector.Snapshot();
    ASSERT_EQ(snapshot.recentChanges.size(), 1u);
    EXPECT_EQ(snapshot.recentChanges[0].name, "CPU");
    EXPECT_EQ(snapshot.recentChanges[0].value, -12.5);
}
}
