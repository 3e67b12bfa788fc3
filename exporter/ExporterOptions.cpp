/*
 * Turns the command line and an optional configuration file into one ExporterOptions. The Options
 * table drives both: it supplies the command line's rules, the names a file may use, and the
 * function that checks and stores each value. Parse collects the command line's values as text,
 * adds those of the file that the command line did not give, and only then applies them; the first
 * one refused ends it with OptionsError. Each value from the file carries its file and line along
 * for the error message. The switches without a value are not in the table, so a file cannot set
 * them.
 */
#include "ExporterOptions.h"

#include "ListenSocket.h"
#include "TextRepair.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace qelsp
{
// Defaults and limits are repeated here as plain text, so a change to ExporterOptions.h or to the
// limits below must be made here as well. The range 0.1 to 300 of --cim-timeout, for example,
// comes from Seconds and LongestCimTimeout.
const char* const ExporterHelp = R"(Usage: qelsp-exporter [OPTIONS]

Serves the sensors, thresholds, states and LEDs of this terminal's service processor as
Prometheus metrics, and a status page at /.

  --web.listen-address=[HOST]:PORT
                      where to listen; default :9741 (every address, port 9741)
  --web.telemetry-path=PATH
                      the path of the metrics; default /metrics
  --web.config.file=PATH
                      TLS, basic authentication and response headers, in the Prometheus
                      exporter toolkit's YAML format (tls_server_config, basic_auth_users,
                      http_server_config.headers); read at start; default: none (plain HTTP)
  --service.retry-interval=SECONDS
                      while the service library does not start, try again this often;
                      default 30
  --config.file=PATH  read options from PATH first: one "name = value" a line, with the
                      names of this list without their dashes (e.g. web.listen-address = :9741);
                      '#' starts a comment. The command line overrides the file.
  --force             start even when another process has /dev/qelsvcp open (the two then
                      take alerts from each other); on the command line only
  --check-device-readers
                      only check, as the start does, whether the exporter may read the
                      device, then exit: 0 when it may (or reads through the object
                      manager), 1 when another process has /dev/qelsvcp open. For a step
                      run as root before the daemon, which as a user of its own cannot see
                      other users' processes; on the command line only
  --log.level=debug|info|warn|error
                      the least level of the lines logged; default info
  --log.format=logfmt|json
                      the form of the log's lines (standard error); default logfmt
  --version           the version and build, then exit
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

// Every ExporterOptions copies this list when it is made, so none should be a static object of
// another source file: that one could be constructed before the list is.
const std::vector<std::string> DefaultSfcbRegistrations = {
    "/var/lib/sfcb/registration/providerRegister",
    "/usr/local/var/lib/sfcb/registration/providerRegister",
    "/opt/sfcb/var/lib/sfcb/registration/providerRegister",
};
// Like the list above, replaced as a whole when its option is given, not extended.
const std::vector<std::string> DefaultPegasusRepositories = {
    "/var/lib/Pegasus/repository",
    "/opt/pegasus/repository",
};

namespace
{
// A value and where it was given: "FILE:LINE: " in the configuration file, empty on the command
// line.
struct Setting
{
    // The text as given; it is checked only when Apply passes it to the option's set function.
    std::string value;
    std::string where;
};
using Settings = std::map<std::string, Setting>;

// One day, 86400 seconds.
const double LongestRetry = 24 * 3600;
const double LongestCimTimeout = 300;
// Far beyond any real configuration; a bound on what a wrong path (a log, a device) makes us read.
const size_t LargestConfiguration = 64 * 1024;

// The whole text must be a number, with both limits included: "2.5" and "1e1" pass, while "5s"
// fails because strtod stops at the "s". The name is only for the message, since several options
// share this check.
double Seconds(const std::string& name, const std::string& text, double longest)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // Empty text needs its own test: strtod converts nothing and leaves end at the terminator, as
    // if all had been read. "nan" does parse and is neither below nor above a limit, so only
    // isfinite refuses it.
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.1 || seconds > longest)
    {
        std::ostringstream message;
        // The stream writes six significant digits, which shows 86400 in full; a limit of 1000000
        // would appear as 1e+06.
        message << "--" << name << ": '" << text << "' is not a number of seconds from 0.1 to " << longest;
        throw OptionsError(message.str());
    }
    return seconds;
}

// The match is exact, so "Auto" and an empty value are refused.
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
    // isalnum is undefined for negative values, which a plain char can have for bytes above 127;
    // hence the cast.
    const auto isNameCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    // Refuses empty parts: "root/cimv2" passes, "/root", "root/" and "root//cimv2" do not. The
    // test for empty text comes first because front and back need a character.
    bool valid = !text.empty() && text.front() != '/' && text.back() != '/' && text.find("//") == std::string::npos;
    for (const char c : text)
        valid = valid && (c == '/' || isNameCharacter(c));
    if (!valid)
        throw OptionsError("--namespace: '" + text + "' is no namespace name (such as root/cimv2)");
    return text;
}

// Refused here, where a bad one is still known by the option (and the file's line) that gave it,
// rather than once the socket is opened or the object manager is asked to post there.
std::string Address(const std::string& name, const std::string& text)
{
    try
    {
        // Parsed for its errors alone; the option keeps the text.
        ListenAddress::Parse(text);
    }
    catch (const ListenError& error)
    {
        throw OptionsError("--" + name + ": " + error.what());
    }
    return text;
}

// Splits at ':' and drops empty parts: "/a::/b:" gives /a and /b, while ":" gives nothing and is
// refused. A path that contains a colon cannot be given.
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

// LogWriter decides which names exist; the message lists them by hand and has to follow it.
LogLevel LevelOf(const std::string& text)
{
    if (const std::optional<LogLevel> level = LogWriter::LevelNamed(text))
        return *level;
    throw OptionsError("--log.level: '" + text + "' is none of debug, info, warn and error");
}

LogFormat FormatOf(const std::string& text)
{
    if (const std::optional<LogFormat> format = LogWriter::FormatNamed(text))
        return *format;
    throw OptionsError("--log.format: '" + text + "' is neither logfmt nor json");
}

std::string TelemetryPath(const std::string& text)
{
    // "metrics" fails for want of the leading slash. A bare "/" is refused because the status page
    // is served there.
    if (text.empty() || text[0] != '/' || text == "/")
        throw OptionsError("--web.telemetry-path: '" + text + "' must start with '/' and not be '/' itself");
    return text;
}

// Each option with a value, by its name without the dashes (as the configuration file names it),
// and what it sets.
struct Option
{
    const char* name;
    // A plain function pointer, so the table's lambdas cannot capture anything. It gets the
    // option's name for the checks that several options share, and throws OptionsError for a value
    // it refuses.
    void (*set)(ExporterOptions& options, const std::string& name, const std::string& value);
};

// A row is enough for an option to be known on the command line and in the file; only ExporterHelp
// has to be extended by hand. config.file has a row for the command line's sake, and FromFile
// refuses it by name.
const Option Options[] = {
    {"web.listen-address", [](ExporterOptions& o, const std::string& n, const std::string& v) { o.listenAddress = Address(n, v); }},
    {"web.config.file", [](ExporterOptions& o, const std::string&, const std::string& v) { o.webConfigFile = v; }},
    {"web.telemetry-path", [](ExporterOptions& o, const std::string&, const std::string& v) { o.telemetryPath = TelemetryPath(v); }},
    {"service.retry-interval",
     [](ExporterOptions& o, const std::string& n, const std::string& v) { o.retrySeconds = Seconds(n, v, LongestRetry); }},
    {"config.file", [](ExporterOptions& o, const std::string&, const std::string& v) { o.configFile = v; }},
    {"source", [](ExporterOptions& o, const std::string&, const std::string& v) { o.source = SourceOf(v); }},
    {"cim-url", [](ExporterOptions& o, const std::string&, const std::string& v) { o.cimUrl = CimUrl(v); }},
    {"namespace", [](ExporterOptions& o, const std::string&, const std::string& v) { o.cimNamespace = Namespace(v); }},
    {"cim-credentials", [](ExporterOptions& o, const std::string&, const std::string& v) { o.cimCredentials = v; }},
    {"cim-ca-file", [](ExporterOptions& o, const std::string&, const std::string& v) { o.cimCaFile = v; }},
    {"cim-timeout",
     [](ExporterOptions& o, const std::string& n, const std::string& v) { o.cimTimeoutSeconds = Seconds(n, v, LongestCimTimeout); }},
    {"listener-address",
     [](ExporterOptions& o, const std::string& n, const std::string& v) { o.alertListenerAddress = Address(n, v); }},
    {"sfcb-registrations", [](ExporterOptions& o, const std::string& n, const std::string& v) { o.sfcbRegistrations = Paths(n, v); }},
    {"pegasus-repositories",
     [](ExporterOptions& o, const std::string& n, const std::string& v) { o.pegasusRepositories = Paths(n, v); }},
    {"log.level", [](ExporterOptions& o, const std::string&, const std::string& v) { o.logLevel = LevelOf(v); }},
    {"log.format", [](ExporterOptions& o, const std::string&, const std::string& v) { o.logFormat = FormatOf(v); }},
};

// Null for an unknown name, which is how Store recognises one in the file.
const Option* Find(const std::string& name)
{
    for (const Option& option : Options)
        if (name == option.name)
            return &option;
    return nullptr;
}

// Used for the file's settings. emplace keeps the first value and reports a second one, so a
// repeated name is an error instead of the last one winning.
void Store(Settings& settings, const std::string& name, const std::string& value, const std::string& where)
{
    if (!Find(name))
        throw OptionsError(where + "unknown option '" + name + "'");
    if (!settings.emplace(name, Setting{value, where}).second)
        throw OptionsError(where + "option '" + name + "' given twice");
}

// The options given on the command line, by their names without the dashes.
Settings FromCommandLine(const CommandLine& line)
{
    Settings settings;
    // Goes by the table, so the switches are left to Parse. The empty "where" is what tells Apply
    // that a value came from the command line.
    for (const Option& option : Options)
        if (const std::optional<std::string> value = line.Value(std::string("--") + option.name))
            settings.emplace(option.name, Setting{*value, ""});
    return settings;
}

// The whole file, or OptionsError naming it: a directory, a failed read or a file beyond the
// limit must not leave the defaults in place as if it had been read.
std::string ConfigurationText(const std::string& path)
{
    const auto failure = [&path](const std::string& why) {
        return OptionsError("cannot read configuration file '" + path + "': " + why);
    };
    // A directory opens without error and only fails at the first read. O_NOCTTY keeps a terminal
    // named by mistake from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw failure(std::strerror(errno));
    std::string text;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (got < 0 && errno == EINTR)
            continue;
        // Checked before appending, so text never grows beyond the limit. Sixteen full buffers of
        // 4096 bytes make exactly 65536 and are accepted if the file ends there; one more byte is
        // refused. The end of the file and a failed read leave the loop here too.
        if (got <= 0 || text.size() + static_cast<size_t>(got) > LargestConfiguration)
        {
            // Saved first, because close may change errno.
            const int reason = errno;
            close(fd);
            if (got < 0)
                throw failure(std::strerror(reason));
            if (got == 0)
                return text;
            throw failure("larger than " + std::to_string(LargestConfiguration) + " bytes");
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

// The checks word their errors for the command line ("--NAME: why"); a value from the file is
// reported by its file and line instead, where the operator has to look.
void Apply(ExporterOptions& options, const std::string& name, const Setting& setting)
{
    try
    {
        // Find cannot return null here: each name came from the table or passed the test in Store.
        Find(name)->set(options, name, setting.value);
    }
    catch (const OptionsError& error)
    {
        if (setting.where.empty())
            throw;
        const std::string flag = "--" + name + ": ";
        std::string why = error.what();
        if (why.rfind(flag, 0) == 0)
            why.erase(0, flag.size());
        throw OptionsError(setting.where + "option '" + name + "': " + why);
    }
}

// Collects the file's settings without checking their values; only the form of the lines, unknown
// names and repeated names are refused here.
Settings FromFile(const std::string& path)
{
    std::istringstream file(ConfigurationText(path));
    Settings settings;
    std::string line;
    // Blank and comment lines count as well, so the number matches what an editor shows.
    for (unsigned number = 1; std::getline(file, line); ++number)
    {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Without a '#', find gives npos and substr takes the whole line. A '#' starts a comment
        // anywhere, so no value can contain one.
        line = Trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        // The first '=' separates, so a value may contain more of them: "cim-ca-file = /a=b" gives
        // "/a=b".
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            throw OptionsError(where + "expected 'name = value'");
        const std::string name = Trimmed(line.substr(0, equals));
        // The command line has always set config.file by now, so without this test the merge in
        // Parse would drop the line silently.
        if (name == "config.file")
            throw OptionsError(where + "a configuration file cannot name another");
        // A value may be empty: "log.level =" is refused later by its check, whereas "cim-ca-file
        // =" stands for none.
        Store(settings, name, Trimmed(line.substr(equals + 1)), where);
    }
    return settings;
}
}

ExporterOptions ExporterOptions::Parse(const std::vector<std::string>& args)
{
    std::vector<OptionRule> rules;
    for (const Option& option : Options)
        rules.push_back({std::string("--") + option.name, true});
    rules.push_back({"--force", false});
    rules.push_back({"--check-device-readers", false});
    rules.push_back({"--version", false});
    const CommandLine line(args, rules);
    ExporterOptions options;
    options.help = line.Has("--help");
    options.version = line.Has("--version");
    // Returns before the file is read or a value checked, so help and version work even with a
    // broken configuration.
    if (options.help || options.version)
        return options;
    options.force = line.Has("--force");
    options.checkDeviceReaders = line.Has("--check-device-readers");
    Settings settings = FromCommandLine(line);
    // A file value that the command line overrides is dropped unchecked, although its line must
    // still be well formed and its name known.
    const auto config = settings.find("config.file");
    if (config != settings.end())
        // The command line's own values stay: insert keeps what is there.
        settings.merge(FromFile(config->second.value));
    // Runs in the order of the names, not the order given, so no set function may depend on
    // another option. With several bad values the first by name is reported: cim-timeout before
    // log.level.
    for (const auto& [name, setting] : settings)
        Apply(options, name, setting);
    return options;
}
}
