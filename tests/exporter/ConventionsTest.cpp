// The conventions of Prometheus's own exporters: the log's lines, gzip, the process's metrics,
// the health endpoints and the exporter's own metrics over the real HTTP path.
#include "ExporterTestSupport.h"
#include "Gzip.h"
#include "HttpClient.h"
#include "LogWriter.h"
#include "MetricsScan.h"
#include "ProcessMetrics.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <future>

namespace
{
using qelsp::LogFormat;
using qelsp::LogLevel;
using qelsp::LogWriter;

// 2026-12-18T14:55:01.042Z
const LogWriter::Clock::time_point Noon = LogWriter::Clock::time_point(std::chrono::milliseconds(1797605701042LL));

TEST(LogLines, AreLogfmtOrJsonWithTimeLevelAndMessage)
{
    struct Case
    {
        LogFormat format;
        LogLevel level;
        std::string message;
        LogWriter::Fields fields;
        std::string line;
    };
    const Case cases[] = {
        {LogFormat::Logfmt, LogLevel::Info, "stopped", {}, "ts=2026-12-18T14:55:01.042Z level=info msg=stopped\n"},
        {LogFormat::Logfmt, LogLevel::Warn, "HTTP: a \"b\" c=d\\e\nf", {},
         "ts=2026-12-18T14:55:01.042Z level=warn msg=\"HTTP: a \\\"b\\\" c=d\\\\e\\nf\"\n"},
        {LogFormat::Logfmt, LogLevel::Info, "sensor state changed", {{"sensor", "CPU Fan"}, {"state", "Critical"}, {"x", ""}},
         "ts=2026-12-18T14:55:01.042Z level=info msg=\"sensor state changed\" sensor=\"CPU Fan\" state=Critical x=\"\"\n"},
        {LogFormat::Json, LogLevel::Error, "a \"b\"\t\x01 L\xc3\xbc", {{"handle", "00020000"}},
         "{\"ts\":\"2026-12-18T14:55:01.042Z\",\"level\":\"error\",\"msg\":\"a \\\"b\\\"\\t\\u0001 L\xc3\xbc\","
         "\"handle\":\"00020000\"}\n"},
        {LogFormat::Json, LogLevel::Debug, "", {}, "{\"ts\":\"2026-12-18T14:55:01.042Z\",\"level\":\"debug\",\"msg\":\"\"}\n"},
        // A firmware's name that is no UTF-8.
        {LogFormat::Json, LogLevel::Info, "m", {{"sensor", "Fan\xff"}},
         "{\"ts\":\"2026-12-18T14:55:01.042Z\",\"level\":\"info\",\"msg\":\"m\",\"sensor\":\"Fan\xef\xbf\xbd\"}\n"},
        {LogFormat::Logfmt, LogLevel::Info, "m", {{"sensor", "Fan\xff"}},
         "ts=2026-12-18T14:55:01.042Z level=info msg=m sensor=Fan\xef\xbf\xbd\n"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(LogWriter::Line(test.format, Noon, test.level, test.message, test.fields), test.line);
}

TEST(LogLines, BelowTheLevelAreDroppedAndEachIsOneWrite)
{
    std::vector<std::string> written;
    // The sink keeps each call as its own element, and the fixed clock makes the time stamps
    // predictable.
    const LogWriter log(LogLevel::Warn, LogFormat::Logfmt, [&](const std::string& line) { written.push_back(line); },
                        [] { return Noon; });
    for (const LogLevel level : {LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error})
        log.Write(level, "m");
    // Debug and Info fall below Warn, so four writes leave two elements. A line handed over in
    // pieces would raise the count.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], "ts=2026-12-18T14:55:01.042Z level=warn msg=m\n");
    EXPECT_EQ(written[1], "ts=2026-12-18T14:55:01.042Z level=error msg=m\n");

    // Names must match exactly: the level is written "warn", so "warning" is unknown, and so is
    // "INFO" in capitals.
    EXPECT_EQ(LogWriter::LevelNamed("debug"), LogLevel::Debug);
    EXPECT_EQ(LogWriter::LevelNamed("warning"), std::nullopt);
    EXPECT_EQ(LogWriter::LevelNamed("INFO"), std::nullopt);
    EXPECT_EQ(LogWriter::FormatNamed("json"), LogFormat::Json);
    EXPECT_EQ(LogWriter::FormatNamed("text"), std::nullopt);
}

std::string Gunzip(const std::string& data)
{
    z_stream stream{};
    // 15 is zlib's largest window, 32 KiB; adding 16 makes it expect a gzip header and trailer
    // instead of zlib's own.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int result = Z_OK;
    // Cut-off data cannot loop for ever: once the input is used up and nothing more comes out,
    // inflate returns Z_BUF_ERROR, which ends the loop and fails the check for Z_STREAM_END.
    while (result == Z_OK)
    {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is what stayed free: a pass that yields 100 bytes leaves 16284, and 16384 -
        // 16284 = 100 are appended.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

TEST(Gzip, IsTakenWhereTheClientAcceptsIt)
{
    // Case does not matter, and q=0 is a refusal. A star covers gzip unless gzip has an entry of
    // its own, so "*, gzip;q=0" is refused. Codings are compared whole, which keeps "x-gzip2" from
    // matching.
    const std::pair<const char*, bool> headers[] = {
        {"gzip", true},          {"GZIP", true},          {"identity", false},     {"", false},
        {"deflate, gzip", true}, {"gzip;q=0", false},     {"gzip ; q=0.5", true},  {"*", true},
        {"*;q=0", false},        {"*, gzip;q=0", false},  {"x-gzip2", false},      {"br;q=1.0, gzip;q=0.8", true},
    };
    for (const auto& [header, accepted] : headers)
        EXPECT_EQ(qelsp::Gzip::Accepted(header), accepted) << header;

    std::string text;
    // Gives 82,890 bytes of nearly equal lines, so they pack well and Gunzip needs several passes
    // of its 16384-byte buffer.
    for (int i = 0; i < 2000; ++i)
        text += "qelsp_fan_speed_rpm{name=\"Fan " + std::to_string(i) + "\"} 3150\n";
    const std::optional<std::string> packed = qelsp::Gzip::Compress(text);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), text.size() / 4);
    EXPECT_EQ(Gunzip(*packed), text);
    // Empty input must still give a complete gzip stream, or Gunzip would not reach Z_STREAM_END.
    EXPECT_EQ(Gunzip(*qelsp::Gzip::Compress("")), "");
}

TEST(ProcessFigures, AreReadFromTheStatLine)
{
    // The name in parentheses may hold spaces and parentheses of its own.
    const std::string stat =
        "4242 (qelsp (x) y) S 1 4242 4242 0 -1 4194560 900 0 0 0 250 50 0 0 20 0 5 0 12345 262144000 2850 "
        "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0";
    // With 100 ticks a second, 250 user and 50 system ticks make 3.0 s, and the start at tick
    // 12345 is 123.45 s after the boot time 1.7e9. The virtual size is already in bytes, but the
    // resident size is 2850 pages of 4096.
    const std::optional<qelsp::ProcessMetrics::Figures> figures = qelsp::ProcessMetrics::FromStat(stat, 1.7e9, 100, 4096);
    ASSERT_TRUE(figures);
    EXPECT_DOUBLE_EQ(figures->cpuSeconds, 3.0);
    EXPECT_DOUBLE_EQ(figures->startTimeSeconds, 1.7e9 + 123.45);
    EXPECT_DOUBLE_EQ(figures->virtualBytes, 262144000);
    EXPECT_DOUBLE_EQ(figures->residentBytes, 2850.0 * 4096);

    // An empty line, a name without parentheses, and a line cut right after the 250, before the
    // system ticks, each give no figures at all rather than partial ones.
    for (const std::string& broken : {std::string(""), std::string("4242 qelsp S 1"), stat.substr(0, 60)})
        EXPECT_FALSE(qelsp::ProcessMetrics::FromStat(broken, 0, 100, 4096)) << broken;
    // A tick rate of 0 cannot turn ticks into seconds, so it is refused even with a good line.
    EXPECT_FALSE(qelsp::ProcessMetrics::FromStat(stat, 0, 0, 4096));

    EXPECT_EQ(qelsp::ProcessMetrics::BootTime("cpu  1 2 3\nbtime 1797600000\nprocesses 9\n"), 1797600000.0);
    EXPECT_EQ(qelsp::ProcessMetrics::BootTime("cpu  1 2 3\n"), std::nullopt);
}

// A source whose first start-up attempt lasts until the test lets it end.
class HeldSource : public qelsp::TerminalSource
{
public:
    explicit HeldSource(std::shared_future<void> release) : m_Release(std::move(release)) {}
    SERVICE_CODE Start() override
    {
        // Blocks the calling thread until the promise is set; with a promise set beforehand it
        // returns at once.
        m_Release.wait();
        return SC_OK;
    }
    std::string StartFailedLine(SERVICE_CODE) const override { return ""; }
    std::string StartedLine(SERVICE_CODE) const override { return ""; }
    void Stop() override {}
    std::uint64_t SnapshotIfChanged(std::uint64_t, qelsp::TerminalSnapshot& snapshot) override
    {
        // Whatever version the caller has seen, the answer is version 1 with the service down; the
        // other fields stay as passed in.
        snapshot.serviceUp = false;
        return 1;
    }

private:
    std::shared_future<void> m_Release;
};

class Endpoints : public ExporterOnEmulatedTerminal
{
};

TEST_F(Endpoints, HealthyWhileServingReadyOnceTheFirstCollectionIsOver)
{
    // Should the test leave early, the promise's destructor also makes the future ready, and
    // wait() then returns without throwing, so Start is not held for ever.
    std::promise<void> release;
    StartExporter(std::make_unique<HeldSource>(release.get_future().share()), 30);
    const HttpResponse healthy = HttpGet(m_Port, "/-/healthy");
    EXPECT_EQ(healthy.status, 200);
    EXPECT_EQ(healthy.body, "Healthy\n");
    // Must be asked before the release below: the 503 depends on Start still waiting.
    EXPECT_EQ(HttpGet(m_Port, "/-/ready").status, 503);
    release.set_value();
    // Readiness follows on another thread some time after the release, so it is waited for rather
    // than checked once.
    EXPECT_TRUE(WaitFor([&] { return HttpGet(m_Port, "/-/ready").status == 200; }));
    EXPECT_EQ(HttpGet(m_Port, "/-/ready").body, "Ready\n");
    EXPECT_EQ(HttpGet(m_Port, "/-/healthy").status, 200);
    EXPECT_EQ(HttpGet(m_Port, "/-/nothing").status, 404);
}

std::string GetWith(unsigned port, const std::string& headers)
{
    // Each header passed in must end with its own CRLF, because only the blank line that closes
    // the request is added after them.
    return Exchange(port, "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + headers + "\r\n");
}

TEST_F(Endpoints, OwnMetricsFollowTheTerminalsAndGzipIsSentToWhoAsks)
{
    std::promise<void> release;
    release.set_value();
    StartExporter(std::make_unique<HeldSource>(release.get_future().share()), 30);
    const HttpResponse plain = ParseResponse(GetWith(m_Port, ""));
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.headers.find("Content-Encoding"), std::string::npos) << plain.headers;
    // Vary is expected on the plain answer too, so that a cache keeps it apart from the gzip one.
    EXPECT_NE(plain.headers.find("Vary: Accept-Encoding"), std::string::npos) << plain.headers;
    // The fixture's settings name no version or compiler: empty labels, still one series.
    EXPECT_EQ(SampleValue(plain.body, "qelsp_exporter_build_info{compiler=\"\",version=\"\"}"), 1);
    const std::optional<double> duration = SampleValue(plain.body, "qelsp_exporter_scrape_duration_seconds");
    ASSERT_TRUE(duration);
    EXPECT_GE(*duration, 0);
    for (const char* name : {"process_cpu_seconds_total", "process_resident_memory_bytes", "process_virtual_memory_bytes",
                             "process_open_fds", "process_max_fds", "process_start_time_seconds"})
    {
        const std::optional<double> value = SampleValue(plain.body, name);
        ASSERT_TRUE(value) << name;
        EXPECT_GE(*value, 0) << name;
    }
    // A page count reported as bytes would fall short here: 20 MiB is only 5120 pages of 4096
    // bytes.
    EXPECT_GT(*SampleValue(plain.body, "process_resident_memory_bytes"), 1024 * 1024);
    EXPECT_GT(*SampleValue(plain.body, "process_open_fds"), 2);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(*SampleValue(plain.body, "process_start_time_seconds"), now + 1);
    ExpectPromtoolAccepts(plain.body);

    const HttpResponse packed = ParseResponse(GetWith(m_Port, "Accept-Encoding: gzip\r\n"));
    ASSERT_EQ(packed.status, 200);
    EXPECT_NE(packed.headers.find("Content-Encoding: gzip"), std::string::npos) << packed.headers;
    // These are two separate scrapes, between which figures such as the CPU time may move, so only
    // the terminal's metrics are compared.
    EXPECT_EQ(TerminalMetricsOf(Gunzip(packed.body)), TerminalMetricsOf(plain.body));
    ExpectPromtoolAccepts(Gunzip(packed.body));

    // Only the metrics: the status page and the health endpoints stay as they are.
    const HttpResponse page =
        ParseResponse(Exchange(m_Port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAccept-Encoding: gzip\r\n\r\n"));
    EXPECT_EQ(page.headers.find("Content-Encoding"), std::string::npos) << page.headers;
}
}
