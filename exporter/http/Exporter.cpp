/*
 * Answers HTTP requests from the source's snapshots while a second thread keeps trying to start
 * that source. Requests can therefore arrive before the source has started, and run alongside the
 * attempts. The metrics text is cached by the source's generation and rendered again only when
 * that changes. Shutdown goes in the reverse direction: requests end first, then the start-up
 * thread, then the source.
 */
#include "Exporter.h"

#include "MetricsText.h"
#include "ProcessMetrics.h"
#include "StatusPage.h"

#include <chrono>
#include <sstream>

namespace qelsp
{

Exporter::Exporter(const Settings& settings, std::unique_ptr<TerminalSource> source, int listeningSocket, Log log)
    : m_Settings(settings), m_Log(std::move(log)), m_Source(std::move(source))
{
    m_Server = std::make_unique<HttpServer>(
        listeningSocket, [this](const std::string& path, const HttpServer::Query& query) { return Serve(path, query); },
        HttpServer::Limits{}, m_Settings.web, m_Settings.httpLog);
    // Started last: if making the server throws, no running thread is left behind, whose
    // destruction would end the program.
    m_Starter = std::thread(&Exporter::StartService, this);
}

Exporter::~Exporter()
{
    // Requests use m_Source and the cache, so the server goes before anything else is torn down.
    m_Server.reset();
    {
        std::lock_guard<std::mutex> lock(m_StopLock);
        // Set under the lock, so the start-up thread cannot check the flag, miss the change and
        // then sleep through the notification.
        m_bStopping = true;
    }
    m_StopRequested.notify_all();
    // An attempt under way is waited for, so Stop never overlaps Start.
    m_Starter.join();
    m_Source->Stop();
}

HttpReply Exporter::Serve(const std::string& path, const HttpServer::Query& query)
{
    // Compared first: a telemetry path equal to one of the fixed paths below takes its place.
    if (path == m_Settings.telemetryPath)
        return {200, MetricsContentType, Metrics(), true};
    // Prometheus's own endpoints, for a supervisor or load balancer: alive, and collecting.
    if (path == "/-/healthy")
        return {200, "text/plain; charset=utf-8", "Healthy\n"};
    if (path == "/-/ready")
        return m_Ready ? HttpReply{200, "text/plain; charset=utf-8", "Ready\n"}
                       : HttpReply{503, "text/plain; charset=utf-8", "Not ready: the first collection is under way\n"};
    if (path == "/")
        return {200, "text/html; charset=utf-8", StatusPage::Render(m_Source->Snapshot(), m_Settings.telemetryPath, query)};
    return {404, "text/plain; charset=utf-8", "Not found: the metrics are at " + m_Settings.telemetryPath + "\n"};
}

std::string Exporter::Metrics()
{
    const auto start = std::chrono::steady_clock::now();
    // A statement of its own, so that the collection is over before the elapsed time is taken;
    // within one expression the order of the operands would not be certain.
    std::string text = TerminalMetrics();
    return text + OwnMetrics(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

std::string Exporter::OwnMetrics(double collectionSeconds) const
{
    std::ostringstream out;
    out << "# HELP qelsp_exporter_build_info The version and compiler qelsp-exporter was built with; 1.\n"
           "# TYPE qelsp_exporter_build_info gauge\n"
           "qelsp_exporter_build_info{compiler=\""
        << EscapeLabelValue(m_Settings.compiler) << "\",version=\"" << EscapeLabelValue(m_Settings.version)
        << "\"} 1\n"
           "# HELP qelsp_exporter_scrape_duration_seconds How long this scrape's collection of the terminal took.\n"
           "# TYPE qelsp_exporter_scrape_duration_seconds gauge\n"
           "qelsp_exporter_scrape_duration_seconds "
        << collectionSeconds << '\n'
        << ProcessMetrics::Render();
    return out.str();
}

std::string Exporter::TerminalMetrics()
{
    // Only the generation and the pointer are copied under the lock; the snapshot and the
    // rendering happen outside it, so scrapes do not hold each other up. Two scrapes may then
    // render the same generation.
    std::uint64_t known = 0;
    std::shared_ptr<const std::string> cached;
    {
        std::lock_guard<std::mutex> lock(m_CacheLock);
        known = m_CachedGeneration;
        cached = m_CachedText;
    }
    TerminalSnapshot snapshot;
    const std::uint64_t generation = m_Source->SnapshotIfChanged(known, snapshot);
    if (generation == known && cached)
        return *cached;
    // The generation matches but no text is cached yet, as on a first scrape while the source
    // still reports 0: the snapshot is fetched outright.
    if (generation == known)
        snapshot = m_Source->Snapshot();
    auto text = std::make_shared<const std::string>(RenderMetrics(snapshot));
    std::lock_guard<std::mutex> lock(m_CacheLock);
    // Generations only grow: a scrape that read an older one leaves a newer text in place.
    if (generation > m_CachedGeneration)
    {
        m_CachedGeneration = generation;
        m_CachedText = text;
    }
    // Each scrape returns what it rendered itself, even if the cache holds a newer text: one that
    // read generation 4 still sends that after another stored 5.
    return *text;
}

// Tries until the source starts or the exporter stops. A failure is logged when it first
// happens (or its code changes), not at every attempt; the recovery once.
void Exporter::StartService()
{
    const auto interval = std::chrono::duration<double>(m_Settings.retrySeconds);
    // The code of the last attempt, SC_OK before any failed. Failures A, A, B, A with texts to log
    // give three lines: A, B, A.
    SERVICE_CODE logged = SC_OK;
    for (;;)
    {
        const SERVICE_CODE code = m_Source->Start();
        // Set after a failed attempt too: readiness means that the first attempt is over, not that
        // it succeeded.
        m_Ready = true;
        if (code == SC_OK)
        {
            const std::string line = m_Source->StartedLine(logged);
            if (!line.empty())
                m_Log(LogLevel::Info, line);
            return;
        }
        const std::string failed = m_Source->StartFailedLine(code);
        if (code != logged && !failed.empty())
        {
            std::ostringstream line;
            line << failed << "; trying again every " << m_Settings.retrySeconds << " s";
            m_Log(LogLevel::Warn, line.str());
        }
        logged = code;
        std::unique_lock<std::mutex> lock(m_StopLock);
        // The flag is checked before waiting as well, so a stop requested during the attempt ends
        // the loop at once; a timeout returns false and leads to the next attempt.
        if (m_StopRequested.wait_for(lock, interval, [this] { return m_bStopping; }))
            return;
    }
}
}
