// What the reader through an object manager makes of the listener's alerts: counts of refused and
// lost indications served as metrics, and alerts for sensors it does not know logged sparingly.
#include "AlertTestSupport.h"
#include "cimxml/TestData.h"
#include "exporter/HttpClient.h"
#include "exporter/MetricsScan.h"
#include "exporter/RecordedObjectManager.h"

#include "CimAlertListener.h"
#include "CimCollector.h"
#include "MetricsText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
const std::string Recorded = CIMXML_DATA_DIR "/recorded";

qelsp::CimCollector::Settings Settings(const RecordedObjectManager& objectManager)
{
    qelsp::CimCollector::Settings settings;
    settings.client.url = objectManager.Url();
    settings.client.timeoutMs = 5000;
    settings.exporterVersion = "test";
    return settings;
}

// Takes a new snapshot on each call, so a text kept from an earlier call still shows the counts of
// that time.
std::string Metrics(qelsp::CimCollector& collector)
{
    qelsp::TerminalSnapshot snapshot;
    collector.SnapshotIfChanged(0, snapshot);
    return qelsp::RenderMetrics(snapshot);
}
}

TEST(CollectorAlertsTest, RefusedAndLostIndicationsAreServedWhileTheListenerRuns)
{
    RecordedObjectManager objectManager(Recorded + "/sfcb");
    Lines log;
    qelsp::CimCollector collector(Settings(objectManager), log.Sink());
    // Checked before Listen is called: the whole family of indication metrics is absent then,
    // rather than served as zeros.
    EXPECT_EQ(Metrics(collector).find("qelsp_cim_indications"), std::string::npos) << "without a listener";

    qelsp::CimAlertListener::Settings alerts;
    alerts.client.url = objectManager.Url();
    alerts.client.timeoutMs = 5000;
    alerts.checkSeconds = 3600;
    // The callback holds a plain pointer, so the collector must outlive the listener. It does on
    // both ways out: an early return at the assertion below destroys the listener first, as it was
    // declared later, and after Listen the collector owns it.
    qelsp::CimCollector* const counter = &collector;
    auto listener = std::make_unique<qelsp::CimAlertListener>(
        alerts, [counter](const qelsp::cimxml::CimInstance& alert) { counter->Alert(alert); }, log.Sink());
    // The object manager's user is learnt as the subscription is tried (this recording refuses it).
    ASSERT_TRUE(WaitFor([&] { return log.Count("alert listener: takes alerts from") == 1; })) << log.Joined();
    const std::string url = listener->ListenerUrl();
    const unsigned port = static_cast<unsigned>(std::stoul(url.substr(url.rfind(':') + 1)));
    const std::string path = url.substr(url.find('/', 7));
    collector.Listen(std::move(listener));

    const std::string metrics = Metrics(collector);
    // The counters must be served as 0 before the first indication arrives, not appear only once
    // something is counted.
    EXPECT_EQ(SampleValue(metrics, "qelsp_cim_indications_lost_total"), 0) << metrics;
    EXPECT_EQ(SampleValue(metrics, "qelsp_cim_indications_refused_total{reason=\"replayed\"}"), 0) << metrics;
    EXPECT_EQ(SampleValue(metrics, "qelsp_cim_indications_refused_total{reason=\"time\"}"), 0) << metrics;

    const std::string critical = Fresh(ReadData("recorded/sfcb/export-fan-critical.xml"));
    KeepAliveClient client(port);
    // Four posts in this order: an alert that is taken, the same one again (replayed), one whose
    // sequence number jumps to 3, and one whose time is shifted by an hour. Each is answered 200,
    // refused or not, so only the metrics tell them apart.
    for (const std::string& body : {critical, critical, WithValue(Fresh(ReadData("recorded/sfcb/export-fan-ok.xml")),
                                                                  "SequenceNumber", "3"),
                                    Fresh(critical, std::chrono::hours(1))})
        EXPECT_EQ(client.Send(ExportRequest(path, body)).status, 200);
    const std::string after = Metrics(collector);
    // The jump to sequence number 3 accounts for the two lost. Only the first and third posts
    // reach the fan's state, critical and then OK, hence two state changes below.
    EXPECT_EQ(SampleValue(after, "qelsp_cim_indications_lost_total"), 2) << after;
    EXPECT_EQ(SampleValue(after, "qelsp_cim_indications_refused_total{reason=\"replayed\"}"), 1) << after;
    EXPECT_EQ(SampleValue(after, "qelsp_cim_indications_refused_total{reason=\"time\"}"), 1) << after;
    EXPECT_EQ(SampleValue(after, "qelsp_sensor_state_changes_total{name=\"CPU Fan\",handle=\"00020000\",kind=\"fan\"}"), 2)
        << after;
    collector.Stop();
}

// A peer of the object manager's user may name any sensor, as fast as it likes.
TEST(CollectorAlertsTest, AlertsForUnknownSensorsAreLoggedAtMostOnceAMinute)
{
    RecordedObjectManager objectManager(Recorded + "/sfcb");
    Lines log;
    qelsp::CimCollector collector(Settings(objectManager), log.Sink());
    // A recorded alert renamed to a sensor that the recording does not list; its other properties
    // stay as they were.
    qelsp::cimxml::CimInstance stranger = RecordedObjectManager::Alert(Recorded + "/sfcb", "export-fan-critical");
    for (qelsp::cimxml::CimProperty& property : stranger.properties)
        if (property.name == "Name")
            property.value = "Rear Fan(00020007)";
    // The loop has no waits and must end well within a minute, or a second line would be due.
    for (int i = 0; i < 2000; ++i)
        collector.Alert(stranger);
    EXPECT_EQ(log.Count("alert for \"Rear Fan(00020007)\" ignored: the object manager lists no such sensor"), 1u)
        << log.Joined();
}
