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
#include <memory>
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

void Log(const std::string& line)
{
    std::fprintf(stderr, "qelsp-exporter: %s\n", line.c_str());
    std::fflush(stderr);
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "qelsp-exporter: %s\nTry 'qelsp-exporter --help'.\n", message.c_str());
    return ExitUsage;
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
std::unique_ptr<qelsp::TerminalSource> CimSource(const qelsp::ExporterOptions& options)
{
    qelsp::CimCollector::Settings settings;
    settings.client.url = options.cimUrl;
    settings.client.timeoutMs = std::lround(options.cimTimeoutSeconds * 1000);
    settings.client.credentialsFile = options.cimCredentials;
    settings.client.caFile = options.cimCaFile;
    settings.nameSpace = options.cimNamespace;
    settings.exporterVersion = QELSP_EXPORTER_VERSION;
    settings.biosVersionPath = qelsp::BiosVersionPath;
    auto reader = std::make_unique<qelsp::CimCollector>(settings, &Log);

    qelsp::CimAlertListener::Settings alerts;
    alerts.client = settings.client;
    alerts.sourceNamespace = options.cimNamespace;
    alerts.listenAddress = options.alertListenerAddress;
    // Checked as often as a failed start is tried again, and at once when reads recover.
    alerts.checkSeconds = options.retrySeconds;
    qelsp::CimCollector* const counter = reader.get();
    reader->Listen(std::make_unique<qelsp::CimAlertListener>(
        alerts, [counter](const qelsp::cimxml::CimInstance& alert) { counter->Alert(alert); }, &Log));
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
        address = qelsp::ListenAddress::Parse(options.listenAddress);
        if (!options.webConfigFile.empty())
            web = qelsp::WebConfig::Load(options.webConfigFile);
    }
    catch (const std::exception& error)
    {
        return UsageError(error.what());
    }

    qelsp::StartLogQuietly();
    std::string why;
    const bool cim = ReadsThroughObjectManager(options, why);
    Log(std::string(cim ? "reading through the CIM object manager at " + options.cimUrl : "reading the device") + " (" +
        why + ")");
    if (options.checkDeviceReaders)
        return cim || qelsp::MayReadDevice(qelsp::ScanDeviceReaders(DevicePath), DevicePath, options.force, &Log)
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
    if (!cim && !qelsp::MayReadDevice(qelsp::ScanDeviceReaders(DevicePath), DevicePath, options.force, &Log))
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
        std::unique_ptr<qelsp::TerminalSource> source =
            cim ? CimSource(options)
                : std::make_unique<qelsp::Collector>(QELSP_EXPORTER_VERSION, qelsp::BiosVersionPath);
        qelsp::Exporter exporter(settings, std::move(source), socket, &Log);
        Log("version " QELSP_EXPORTER_VERSION ", listening on " + bound + (settings.web.tls ? " (TLS)" : "") +
            ", metrics at " + options.telemetryPath);
        qelsp::NotifySystemd("READY=1");
        while (sigwait(&stopSignals, &signalNumber) != 0)
        {
        }
        Log(std::string("stopping on ") + (signalNumber == SIGTERM ? "SIGTERM" : "SIGINT"));
        qelsp::NotifySystemd("STOPPING=1");
    }
    catch (const std::exception& error)
    {
        Log(error.what());
        return ExitFailure;
    }
    Log("stopped");
    return ExitSuccess;
}
