#ifndef QELSP_EXPORTER_EXPORTEROPTIONS_H
#define QELSP_EXPORTER_EXPORTEROPTIONS_H

#include "CommandLine.h"
#include "LogWriter.h"

#include <string>
#include <vector>

namespace qelsp
{
// A command line or configuration file the exporter cannot accept (exit status 2).
using OptionsError = UsageError;

// Port 9741: away from the ports of the common exporters (9100 node, 9290 IPMI, ...).
constexpr const char* DefaultListenAddress = ":9741";

// Where --source auto looks for the provider's registration with an installed object manager:
// SFCB's provider registration files and OpenPegasus's repositories, where their packages and
// source builds keep them.
extern const std::vector<std::string> DefaultSfcbRegistrations;
extern const std::vector<std::string> DefaultPegasusRepositories;

enum class SourceOption
{
    Auto,    // cim where the provider is registered with an object manager, device elsewhere
    Device,  // the service library on /dev/qelsvcp
    Cim      // a CIM object manager that runs the provider
};

struct ExporterOptions
{
    std::string listenAddress = DefaultListenAddress;
    std::string telemetryPath = "/metrics";
    double retrySeconds = 30;
    std::string configFile;  // empty: none
    std::string webConfigFile;  // TLS, basic authentication, headers (WebConfig); empty: none
    bool force = false;      // read the device even when another process has it open
    // Only check whether the device may be read (another process has it open?), then exit:
    // for a privileged step before an unprivileged daemon, which cannot see other processes.
    bool checkDeviceReaders = false;
    bool help = false;
    bool version = false;  // print the version and build, then exit
    LogLevel logLevel = LogLevel::Info;
    LogFormat logFormat = LogFormat::Logfmt;

    SourceOption source = SourceOption::Auto;
    std::string cimUrl = "http://localhost:5988";
    std::string cimNamespace = "root/cimv2";
    std::string cimCredentials;  // a file of "user:password"; empty: no authentication
    std::string cimCaFile;       // empty: the system's certificates
    double cimTimeoutSeconds = 5;
    // Where the alert listener takes the object manager's indications. Loopback: only local
    // processes can post to it. Port 0: a free port at each start, which the subscription names,
    // so a subscription that a killed exporter left behind never posts into the next one.
    std::string alertListenerAddress = "127.0.0.1:0";
    std::vector<std::string> sfcbRegistrations = DefaultSfcbRegistrations;
    std::vector<std::string> pegasusRepositories = DefaultPegasusRepositories;

    // The options of the configuration file (if one is named), then those of the command line,
    // which win. Throws OptionsError.
    static ExporterOptions Parse(const std::vector<std::string>& args);
};

extern const char* const ExporterHelp;
}

#endif
