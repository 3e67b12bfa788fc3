#ifndef QELSP_EXPORTER_EXPORTER_H
#define QELSP_EXPORTER_EXPORTER_H

#include "HttpServer.h"
#include "LogWriter.h"
#include "TerminalSource.h"
#include "WebConfig.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qelsp
{
// The daemon's work: serves the source's snapshots over HTTP while it starts the source (the
// service library), retrying until it starts. Destroying it stops serving, then stops the source
// (unregistering the listener and destroying the service).
class Exporter
{
public:
    struct Settings
    {
        std::string telemetryPath = "/metrics";
        double retrySeconds = 30;
        WebConfig web;  // TLS, users and headers; default: plain HTTP, no authentication
        // The labels of qelsp_exporter_build_info.
        std::string version;
        std::string compiler;
        // The HTTP server's error lines ("HTTP: ...", line feed included).
        ErrorLog::Sink httpLog = ErrorLog::StandardError();
    };
    // One message of the exporter's log, without its line feed.
    using Log = std::function<void(LogLevel level, const std::string& message)>;

    // Serves the source on the listening socket, taking over both. Throws std::runtime_error.
    Exporter(const Settings& settings, std::unique_ptr<TerminalSource> source, int listeningSocket, Log log);
    ~Exporter();

    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // The reply to a GET of the path with its query.
    HttpReply Serve(const std::string& path, const HttpServer::Query& query);

private:
    void StartService();
    std::string Metrics();
    // The terminal's metrics text: that of the last scrape when the source found nothing changed.
    std::string TerminalMetrics();
    // The exporter's own: its build, this scrape's collection time and its process.
    std::string OwnMetrics(double collectionSeconds) const;

    const Settings m_Settings;
    const Log m_Log;
    const std::unique_ptr<TerminalSource> m_Source;
    // m_StopLock guards m_bStopping, which ends the start-up thread's wait between attempts.
    std::mutex m_StopLock;
    std::condition_variable m_StopRequested;
    bool m_bStopping = false;
    std::thread m_Starter;
    // Set by the start-up thread once its first attempt is over: scrapes then show what it found.
    std::atomic<bool> m_Ready{false};
    // m_CacheLock guards the last metrics text and the source's generation it was made for:
    // most scrapes find the terminal as the last one did (the library refreshes its readings
    // every 500 ms), and then send the same text again instead of writing it anew.
    std::mutex m_CacheLock;
    std::uint64_t m_CachedGeneration = 0;
    // Shared, so that scrapes copy it outside the lock.
    std::shared_ptr<const std::string> m_CachedText;
    std::unique_ptr<HttpServer> m_Server;  // last member: stopped first
};
}

#endif
