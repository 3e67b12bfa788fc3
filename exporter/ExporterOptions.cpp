#include "ExporterOptions.h"

#include "ListenSocket.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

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
                      names of this list without their dashes (e.g. web.listen-address = :9741);
                      '#' starts a comment. The command line overrides the file.
  --force             start even when another process has /dev/qelsvcp open (the two then
                      take alerts from each other); on the command line only
  --help              this text

What to read:
  --source=auto|device|cim
                      device: the service library on /dev/qelsvcp; cim: a CIM object manager
                      that runs the provider; auto (default): cim when the provider is
                      registered with an installed SFCB or OpenPegasus, device otherwise
  --cim-url=URL       the object manager, http:// or https://; default http://localhost:5988
  --namespace=NS      the provider's namespace; default root/cimv2
  --cim-credentials=FILE
                      a file holding "user:password", which other users may neither read nor
                      write; default: no authentication. Never a password on a command line.
  --cim-ca-file=FILE  the certificates to check an https object manager against; default:
                      the system's
  --cim-timeout=SECONDS
                      the most a scrape waits for the object manager (0.1 to 300); default 5
  --listener-address=HOST:PORT
                      where the object manager posts alerts to the exporter; default
                      127.0.0.1:0 (loopback, a free port: the subscription names it)
  --sfcb-registrations=FILE[:FILE...]
  --pegasus-repositories=DIR[:DIR...]
                      where auto looks for the provider's registration: SFCB's providerRegister
                      files, OpenPegasus's repositories (defaults in qelsp-exporter(8))

Only one process may read /dev/qelsvcp: reading the device, the exporter does not start while
another process (the CIM provider's object manager, qelsp watch) has it open, and names it.
Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot serve, 2 usage error.
)";

const std::vector<std::string> DefaultSfcbRegistrations = {
    "/var/lib/sfcb/registration/providerRegister",
    "/usr/local/var/lib/sfcb/registration/providerRegister",
    "/opt/sfcb/var/lib/sfcb/registration/providerRegister",
};
const std::vector<std::string> DefaultPegasusRepositories = {
    "/var/lib/Pegasus/repository",
    "/opt/pegasus/repository",
};

namespace
{
using Settings = std::map<std::string, std::string>;

const char* const Names[] = {"web.listen-address", "web.telemetry-path", "service.retry-interval", "config.file",
                             "source", "cim-url", "namespace", "cim-credentials", "cim-ca-file", "cim-timeout",
                             "listener-address", "sfcb-registrations", "pegasus-repositories"};
const double LongestRetry = 24 * 3600;
const double LongestCimTimeout = 300;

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

double Seconds(const std::string& name, const std::string& text, double longest)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.1 || seconds > longest)
    {
        std::ostringstream message;
        message << "--" << name << ": '" << text << "' is not a number of seconds from 0.1 to " << longest;
        throw OptionsError(message.str());
    }
    return seconds;
}

SourceOption SourceOf(const std::string& text)
{
    const std::pair<const char*, SourceOption> sources[] = {
        {"auto", SourceOption::Auto}, {"device", SourceOption::Device}, {"cim", SourceOption::Cim}};
    for (const auto& [name, source] : sources)
        if (text == name)
            return source;
    throw OptionsError("--source: '" + text + "' is none of auto, device and cim");
}

std::string CimUrl(const std::string& text)
{
    if (text.rfind("http://", 0) != 0 && text.rfind("https://", 0) != 0)
        throw OptionsError("--cim-url: '" + text + "' does not start with http:// or https://");
    return text;
}

// Names separated by '/', each of letters, digits and '_': what a request can carry.
std::string Namespace(const std::string& text)
{
    const auto isNameCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    bool valid = !text.empty() && text.front() != '/' && text.back() != '/' && text.find("//") == std::string::npos;
    for (const char c : text)
        valid = valid && (c == '/' || isNameCharacter(c));
    if (!valid)
        throw OptionsError("--namespace: '" + text + "' is no namespace name (such as root/cimv2)");
    return text;
}

// Refused here rather than once the object manager is asked to post there.
std::string AlertListenerAddress(const std::string& text)
{
    try
    {
        ListenAddress::Parse(text);
    }
    catch (const ListenError& error)
    {
        throw OptionsError(std::string("--listener-address: ") + error.what());
    }
    return text;
}

std::vector<std::string> Paths(const std::string& name, const std::string& text)
{
    std::vector<std::string> paths;
    std::istringstream list(text);
    for (std::string path; std::getline(list, path, ':');)
        if (!path.empty())
            paths.push_back(path);
    if (paths.empty())
        throw OptionsError("--" + name + ": no path given");
    return paths;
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
            options.retrySeconds = Seconds(name, value, LongestRetry);
        else if (name == "source")
            options.source = SourceOf(value);
        else if (name == "cim-url")
            options.cimUrl = CimUrl(value);
        else if (name == "namespace")
            options.cimNamespace = Namespace(value);
        else if (name == "cim-credentials")
            options.cimCredentials = value;
        else if (name == "cim-ca-file")
            options.cimCaFile = value;
        else if (name == "cim-timeout")
            options.cimTimeoutSeconds = Seconds(name, value, LongestCimTimeout);
        else if (name == "listener-address")
            options.alertListenerAddress = AlertListenerAddress(value);
        else if (name == "sfcb-registrations")
            options.sfcbRegistrations = Paths(name, value);
        else if (name == "pegasus-repositories")
            options.pegasusRepositories = Paths(name, value);
    }
    return options;
}
}
