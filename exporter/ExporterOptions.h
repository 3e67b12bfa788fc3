#ifndef QELSP_EXPORTER_EXPORTEROPTIONS_H
#define QELSP_EXPORTER_EXPORTEROPTIONS_H

#include "CommandLine.h"

#include <string>
#include <vector>

namespace qelsp
{
// A command line or configuration file the exporter cannot accept (exit status 2).
using OptionsError = UsageError;

// Port 9741: away from the ports of the common exporters (9100 node, 9290 IPMI, ...).
constexpr const char* DefaultListenAddress = ":9741";

struct ExporterOptions
{
    std::string listenAddress = DefaultListenAddress;
    std::string telemetryPath = "/metrics";
    double retrySeconds = 30;
    std::string configFile;  // empty: none
    bool force = false;      // read the device even when another process has it open
    bool help = false;

    // The options of the configuration file (if one is named), then those of the command line,
    // which win. Throws OptionsError.
    static ExporterOptions Parse(const std::vector<std::string>& args);
};

extern const char* const ExporterHelp;
}

#endif
