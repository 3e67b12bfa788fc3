#include "ExporterOptions.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>

namespace qelsp
{
const char* const ExporterHelp = R"(Usage: qelsp-exporter [OPTIONS]

Serves the sensors, thresholds, states and LEDs of this terminal's service processor as
Prometheus metrics, and a status page at /.

  --web.listen-address=[HOST]:PORT
                      where to listen; default :9741 (every address, port 9741)
  --web.telemetry-path=PATH
                      the path of the metrics; default /metrics
  --service.retry-interval=SECONDS
                      while the service library does not start, try again this often;
                      default 30
  --config.file=PATH  read options from PATH first: one "name = value" a line, with the
                      names above without their dashes (e.g. web.listen-address = :9741);
                      '#' starts a comment. The command line overrides the file.
  --force             start even when another process has /dev/qelsvcp open (the two then
                      take alerts from each other); on the command line only
  --help              this text

Only one process may read /dev/qelsvcp: the exporter does not start while another process
(the CIM provider's object manager, qelsp watch) has it open, and names that process.
Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot serve, 2 usage error.
)";

namespace
{
using Settings = std::map<std::string, std::string>;

const char* const Names[] = {"web.listen-address", "web.telemetry-path", "service.retry-interval", "config.file"};
const double LongestRetry = 24 * 3600;

bool Known(const std::string& name)
{
    for (const char* known : Names)
        if (name == known)
            return true;
    return false;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

void Store(Settings& settings, const std::string& name, const std::string& value, const std::string& where)
{
    if (!Known(name))
        throw OptionsError(where + "unknown option '" + name + "'");
    if (!settings.emplace(name, value).second)
        throw OptionsError(where + "option '" + name + "' given twice");
}

// The options given on the command line, by their names without the dashes.
Settings FromCommandLine(const CommandLine& line)
{
    Settings settings;
    for (const char* name : Names)
        if (const std::optional<std::string> value = line.Value(std::string("--") + name))
            settings.emplace(name, *value);
    return settings;
}

Settings FromFile(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        throw OptionsError("cannot read configuration file '" + path + "'");
    Settings settings;
    std::string line;
    for (unsigned number = 1; std::getline(file, line); ++number)
    {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        line = Trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            throw OptionsError(where + "expected 'name = value'");
        const std::string name = Trimmed(line.substr(0, equals));
        if (name == "config.file")
            throw OptionsError(where + "a configuration file cannot name another");
        Store(settings, name, Trimmed(line.substr(equals + 1)), where);
    }
    return settings;
}

double RetrySeconds(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.1 || seconds > LongestRetry)
        throw OptionsError("--service.retry-interval: '" + text + "' is not a number of seconds from 0.1 to 86400");
    return seconds;
}
}

ExporterOptions ExporterOptions::Parse(const std::vector<std::string>& args)
{
    std::vector<OptionRule> rules;
    for (const char* name : Names)
        rules.push_back({std::string("--") + name, true});
    rules.push_back({"--force", false});
    const CommandLine line(args, rules);
    ExporterOptions options;
    options.help = line.Has("--help");
    if (options.help)
        return options;
    options.force = line.Has("--force");
    Settings settings = FromCommandLine(line);
    const auto config = settings.find("config.file");
    if (config != settings.end())
    {
        options.configFile = config->second;
        // The command line's own values stay: insert keeps what is there.
        settings.merge(FromFile(options.configFile));
    }
    for (const auto& [name, value] : settings)
    {
        if (name == "web.listen-address")
            options.listenAddress = value;
        else if (name == "web.telemetry-path")
        {
            if (value.empty() || value[0] != '/' || value == "/")
                throw OptionsError("--web.telemetry-path: '" + value + "' must start with '/' and not be '/' itself");
            options.telemetryPath = value;
        }
        else if (name == "service.retry-interval")
            options.retrySeconds = RetrySeconds(value);
    }
    return options;
}
}
