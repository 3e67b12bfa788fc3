// qelsp-exporter: the terminal's service processor as Prometheus metrics.

#include "CimAlertListener.h"
#include "CimCollector.h"
#include "Collector.h"
#include "Credentials.h"
#include "DeviceReaders.h"
#include "Exporter.h"
#include "ExporterOptions.h"
#include "ListenSocket.h"
#include "QuietLog.h"
#include "LogWriter.h"
#include "MetricsText.h"
#include "SourceChoice.h"
#include "StopSignals.h"
#include "SystemdNotice.h"
#include "TerminalIdentity.h"
#include "WebConfig.h"

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The service library's device node.
const char* const DevicePath = "/dev/qelsvcp";

enum ExitStatus
{
    ExitSuccess = 0,
    ExitFailure = 1,
    ExitUsage = 2
};

#if defined(__clang__)
const char* const Compiler = "clang " __clang_version__;
#else
const char* const Compiler = "g++ " __VERSION__;
#endif
#if defined(__x86_64__)
const char* const Platform = "linux/amd64";
#elif defined(__i386__)
const char* const Platform = "linux/386";
#else
const char* const Platform = "linux";
#endif

// As Prometheus's exporters print theirs: the program, its version, then the build.
void PrintVersion()
{
    std::printf("qelsp-exporter, version %s\n"
                "  build date:       %s\n"
                "  compiler:         %s\n"
                "  platform:         %s\n",
                QELSP_EXPORTER_VERSION, QELSP_BUILD_DATE, Compiler, Platform);
}

using Log = std::function<void(const std::string& message)>;

// The log's messages at one level.
Log At(const qelsp::LogWriter& log, qelsp::LogLevel level)
{
    return [&log, level](const std::string& message) { log.Write(level, message); };
}

// The HTTP server's error lines: warnings, without their line feed.
qelsp::ErrorLog::Sink HttpLog(const qelsp::LogWriter& log)
{
    return [&log](const std::string& line) {
        log.Write(qelsp::LogLevel::Warn, line.substr(0, line.find_last_not_of('\n') + 1));
    };
}

// Each state change the source brings, at info: what the pager will say, as it happened.
qelsp::StateChangeLog::Announce StateChanges(const qelsp::LogWriter& log)
{
    return [&log](const qelsp::StateChangeRecord& change) {
        std::ostringstream reading;
        reading << change.value;
        log.Write(qelsp::LogLevel::Info, "sensor state changed",
                  {{"sensor", change.name},
                   {"handle", qelsp::HandleLabel(change.handle)},
                   {"kind", qelsp::SensorKindLabel(change.kind)},
                   {"state", change.state},
                   {"reading", reading.str()}});
    };
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "qelsp-exporter: %s\nTry 'qelsp-exporter --help'.\n", message.c_str());
    return ExitUsage;
}

void Notify(const char* state, const Log& warn)
{
    const std::string failure = qelsp::NotifySystemd(state);
    if (!failure.empty())
        warn(failure);
}

// Whether to read through the object manager, and why, for the log.
bool ReadsThroughObjectManager(const qelsp::ExporterOptions& options, std::string& why)
{
    switch (options.source)
    {
    case qelsp::SourceOption::Device:
        why = "--source device";
        return false;
    case qelsp::SourceOption::Cim:
        why = "--source cim";
        return true;
    case qelsp::SourceOption::Auto:
        break;
    }
    const qelsp::SourceChoice choice = qelsp::SourceChoice::Auto(options.sfcbRegistrations, options.pegasusRepositories);
    why = "--source auto: " + choice.reason;
    return choice.cim;
}

// The reader of the object manager, with the listener of its alerts. Throws std::runtime_error
// when the listener cannot listen.
std::unique_ptr<qelsp::TerminalSource> CimSource(const qelsp::ExporterOptions& options, const qelsp::LogWriter& log)
{
    qelsp::CimCollector::Settings settings;
    settings.client.url = options.cimUrl;
    settings.client.timeoutMs = std::lround(options.cimTimeoutSeconds * 1000);
    settings.client.credentialsFile = options.cimCredentials;
    settings.client.caFile = options.cimCaFile;
    settings.nameSpace = options.cimNamespace;
    settings.exporterVersion = QELSP_EXPORTER_VERSION;
    settings.biosVersionPath = qelsp::BiosVersionPath;
    settings.announce = StateChanges(log);
    auto reader = std::make_unique<qelsp::CimCollector>(settings, At(log, qelsp::LogLevel::Info));

    qelsp::CimAlertListener::Settings alerts;
    alerts.client = settings.client;
    alerts.sourceNamespace = options.cimNamespace;
    alerts.listenAddress = options.alertListenerAddress;
    // Checked as often as a failed start is tried again, and at once when reads recover.
    alerts.checkSeconds = options.retrySeconds;
    qelsp::CimCollector* const counter = reader.get();
    reader->Listen(std::make_unique<qelsp::CimAlertListener>(
        alerts, [counter](const qelsp::cimxml::CimInstance& alert) { counter->Alert(alert); },
        At(log, qelsp::LogLevel::Info)));
    return reader;
}
}

int main(int argc, char** argv)
{
    qelsp::ExporterOptions options;
    qelsp::ListenAddress address;
    qelsp::WebConfig web;
    try
    {
        options = qelsp::ExporterOptions::Parse(std::vector<std::string>(argv + 1, argv + argc));
        if (options.help)
        {
            std::fputs(qelsp::ExporterHelp, stdout);
            return ExitSuccess;
        }
        if (options.version)
        {
            PrintVersion();
            return ExitSuccess;
        }
        address = qelsp::ListenAddress::Parse(options.listenAddress);
        if (!options.webConfigFile.empty())
            web = qelsp::WebConfig::Load(options.webConfigFile);
    }
    catch (const std::exception& error)
    {
        return UsageError(error.what());
    }

    qelsp::StartLogQuietly();
    // Lives until the end of main: every thread that logs ends before it.
    const qelsp::LogWriter log(options.logLevel, options.logFormat, qelsp::ErrorLog::StandardError());
    const Log info = At(log, qelsp::LogLevel::Info);
    const Log warn = At(log, qelsp::LogLevel::Warn);
    const Log error = At(log, qelsp::LogLevel::Error);
    std::string why;
    const bool cim = ReadsThroughObjectManager(options, why);
    info(std::string(cim ? "reading through the CIM object manager at " + options.cimUrl : "reading the device") + " (" +
        why + ")");
    if (options.checkDeviceReaders)
        return cim || qelsp::MayReadDevice(qelsp::ScanDeviceReaders(DevicePath), DevicePath, options.force, warn)
                   ? ExitSuccess
                   : ExitFailure;
    if (cim && !options.cimCredentials.empty())
    {
        // Refused now rather than at every read: the file is read again at each request.
        std::string error;
        if (!qelsp::cimxml::Credentials::Read(options.cimCredentials, error))
            return UsageError("--cim-credentials: " + error);
    }
    // Only the device has one reader; an object manager serves any number of clients.
    if (!cim && !qelsp::MayReadDevice(qelsp::ScanDeviceReaders(DevicePath), DevicePath, options.force, warn))
        return ExitFailure;

    // Blocked before any thread starts, so that every thread inherits the mask and the signals
    // reach the sigwait below alone.
    const sigset_t stopSignals = qelsp::StopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client gone in the middle of a reply must not end the process.
    signal(SIGPIPE, SIG_IGN);

    int signalNumber = 0;
    try
    {
        const int socket = qelsp::OpenListeningSocket(address);
        const std::string bound = qelsp::BoundAddress(socket);
        qelsp::Exporter::Settings settings;
        settings.telemetryPath = options.telemetryPath;
        settings.retrySeconds = options.retrySeconds;
        settings.web = std::move(web);
        settings.version = QELSP_EXPORTER_VERSION;
        settings.compiler = Compiler;
        settings.httpLog = HttpLog(log);
        std::unique_ptr<qelsp::TerminalSource> source =
            cim ? CimSource(options, log)
                : std::make_unique<qelsp::Collector>(QELSP_EXPORTER_VERSION, qelsp::BiosVersionPath, StateChanges(log));
        qelsp::Exporter exporter(settings, std::move(source), socket,
                                 [&log](qelsp::LogLevel level, const std::string& message) { log.Write(level, message); });
        info("version " QELSP_EXPORTER_VERSION ", listening on " + bound + (settings.web.tls ? " (TLS)" : "") +
            ", metrics at " + options.telemetryPath);
        Notify("READY=1", warn);
        while (sigwait(&stopSignals, &signalNumber) != 0)
        {
        }
        info(std::string("stopping on ") + (signalNumber == SIGTERM ? "SIGTERM" : "SIGINT"));
        Notify("STOPPING=1", warn);
    }
    catch (const std::exception& failure)
    {
        error(failure.what());
        return ExitFailure;
    }
    info("stopped");
    return ExitSuccess;
}
