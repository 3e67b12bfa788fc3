/*
 * Checks how the exporter's options are parsed from the command line and a configuration file, and
 * how a listen address is split and opened. Parse takes the arguments without the program name and
 * returns a complete ExporterOptions, or throws OptionsError; the tests compare fields on success
 * and the exact message where the operator depends on it. Tests that need a file write a temporary
 * one, pass its path by --config.file, rewrite it for each case and remove it at the end. The
 * address tests go on from the text to ListenAddress and then to a real socket, where failures are
 * ListenError.
 */
#include "ExporterOptions.h"
#include "ListenSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace
{
using qelsp::ExporterOptions;

TEST(Options, DefaultsAndBothSpellingsOfAValue)
{
    const ExporterOptions defaults = ExporterOptions::Parse({});
    EXPECT_EQ(defaults.listenAddress, ":9741");
    EXPECT_EQ(defaults.telemetryPath, "/metrics");
    EXPECT_EQ(defaults.retrySeconds, 30);
    EXPECT_FALSE(defaults.force);

    // Both spellings are mixed in one call: name=value in one argument, and a name whose value is
    // the next argument, as with /probe.
    const ExporterOptions given = ExporterOptions::Parse(
        {"--web.listen-address=127.0.0.1:19150", "--web.telemetry-path", "/probe", "--service.retry-interval=0.5"});
    EXPECT_EQ(given.listenAddress, "127.0.0.1:19150");
    EXPECT_EQ(given.telemetryPath, "/probe");
    EXPECT_EQ(given.retrySeconds, 0.5);
    EXPECT_TRUE(ExporterOptions::Parse({"--force"}).force);
    EXPECT_TRUE(ExporterOptions::Parse({"--help"}).help);
}

TEST(Options, WhatToReadDefaultsAndValues)
{
    const ExporterOptions defaults = ExporterOptions::Parse({});
    EXPECT_EQ(defaults.source, qelsp::SourceOption::Auto);
    EXPECT_EQ(defaults.cimUrl, "http://localhost:5988");
    EXPECT_EQ(defaults.cimNamespace, "root/cimv2");
    EXPECT_EQ(defaults.cimCredentials, "");
    EXPECT_EQ(defaults.cimTimeoutSeconds, 5);
    EXPECT_EQ(defaults.alertListenerAddress, "127.0.0.1:0");
    EXPECT_EQ(defaults.sfcbRegistrations, qelsp::DefaultSfcbRegistrations);

    // Each value differs from its default, so an option that was accepted but not stored would
    // show. The registrations are one argument split at the colon into two paths.
    const ExporterOptions given = ExporterOptions::Parse(
        {"--source=cim", "--cim-url", "https://terminal:5989", "--namespace=root/qel_test", "--cim-credentials=/etc/c",
         "--cim-ca-file=/etc/ca.pem", "--cim-timeout=0.5", "--listener-address=[::1]:19721",
         "--sfcb-registrations=/a/providerRegister:/b/providerRegister", "--pegasus-repositories=/r"});
    EXPECT_EQ(given.source, qelsp::SourceOption::Cim);
    EXPECT_EQ(given.cimUrl, "https://terminal:5989");
    EXPECT_EQ(given.cimNamespace, "root/qel_test");
    EXPECT_EQ(given.cimCredentials, "/etc/c");
    EXPECT_EQ(given.cimCaFile, "/etc/ca.pem");
    EXPECT_EQ(given.cimTimeoutSeconds, 0.5);
    EXPECT_EQ(given.alertListenerAddress, "[::1]:19721");
    EXPECT_EQ(given.sfcbRegistrations, (std::vector<std::string>{"/a/providerRegister", "/b/providerRegister"}));
    EXPECT_EQ(given.pegasusRepositories, std::vector<std::string>{"/r"});
    EXPECT_EQ(ExporterOptions::Parse({"--source=device"}).source, qelsp::SourceOption::Device);
}

TEST(Options, RefusedCommandLines)
{
    // Besides unknown names and missing values, the table covers a repeated option, a value given
    // to a plain flag, and the edges of ranges: a timeout of 301 is just above the limit of 300
    // seconds. Source names are case-sensitive, so CIM is refused, and a list of nothing but its
    // separator is refused as well.
    const std::vector<std::vector<std::string>> cases = {
        {"--web.listen-addres=:1"},           {"--web.listen-address"},       {"stray"},
        {"--service.retry-interval=0"},       {"--service.retry-interval=x"}, {"--service.retry-interval=1e9"},
        {"--web.telemetry-path=metrics"},     {"--web.telemetry-path=/"},     {"--config.file=/nonexistent/file"},
        {"--web.telemetry-path=/a", "--web.telemetry-path=/b"}, {"--force=yes"},
        {"--source=both"},                    {"--source=CIM"},               {"--cim-url=localhost:5988"},
        {"--cim-url=ftp://localhost"},        {"--namespace="},               {"--namespace=/root/cimv2"},
        {"--namespace=root//cimv2"},          {"--namespace=root/cim v2"},    {"--namespace=root/cimv2\"><x"},
        {"--cim-timeout=0"},                  {"--cim-timeout=301"},          {"--cim-timeout=five"},
        {"--listener-address=19721"},         {"--listener-address=:port"},   {"--sfcb-registrations=:"},
        {"--cim-password=secret"},
    };
    for (const std::vector<std::string>& args : cases)
        EXPECT_THROW(ExporterOptions::Parse(args), qelsp::OptionsError) << args[0];
}

TEST(Options, ConfigurationFileIsReadAndTheCommandLineWins)
{
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the six
    // X characters.
    char path[] = "/tmp/qelsp-exporter-conf-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The text has a comment line, an empty line, leading spaces, spaces around the equals sign
    // and a comment after a value, and none of these may end up in the options. The temporary
    // stream is destroyed at the end of the statement, which flushes the file before Parse reads
    // it.
    std::ofstream(path) << "# the defaults of this terminal\n\n  web.listen-address = 127.0.0.1:19151  # loopback only\n"
                           "web.telemetry-path=/from-file\nweb.config.file = /etc/ulmo-sp/web.yml\n";
    // The telemetry path is in both places and the command line's wins; the listen address is in
    // the file alone and is kept.
    const ExporterOptions options = ExporterOptions::Parse({"--config.file", path, "--web.telemetry-path=/from-line"});
    EXPECT_EQ(options.listenAddress, "127.0.0.1:19151");
    EXPECT_EQ(options.telemetryPath, "/from-line");
    EXPECT_EQ(options.webConfigFile, "/etc/ulmo-sp/web.yml");
    EXPECT_EQ(ExporterOptions::Parse({"--web.config.file=web.yml"}).webConfigFile, "web.yml");
    EXPECT_EQ(ExporterOptions::Parse({}).webConfigFile, "");

    // In order: a line without an equals sign, an unknown name, a file that names another
    // configuration file, and a name given twice.
    for (const char* bad : {"web.listen-address\n", "no.such = 1\n", "config.file = /etc/other\n",
                            "web.telemetry-path = /a\nweb.telemetry-path = /b\n"})
    {
        // Opening the stream truncates the file, so no line of the case before is left.
        std::ofstream(path) << bad;
        EXPECT_THROW(ExporterOptions::Parse({"--config.file=" + std::string(path)}), qelsp::OptionsError) << bad;
    }
    unlink(path);
}

// A bad value in the file is reported where the operator has to edit it, not as a flag never given.
TEST(Options, ABadValueInTheFileIsNamedByFileAndLine)
{
    char path[] = "/tmp/qelsp-exporter-conf-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string file = path;
    const std::pair<const char*, std::string> cases[] = {
        {"# comment\ncim-timeout = five\n", ":2: option 'cim-timeout': 'five' is not a number of seconds from 0.1 to 300"},
        {"source = both\n", ":1: option 'source': 'both' is none of auto, device and cim"},
        {"\n\nweb.listen-address = nonsense\n",
         ":3: option 'web.listen-address': listen address 'nonsense' has no port: give [HOST]:PORT, e.g. :9741"},
        {"web.telemetry-path = /\n", ":1: option 'web.telemetry-path': '/' must start with '/' and not be '/' itself"},
        {"sfcb-registrations = :\n", ":1: option 'sfcb-registrations': no path given"},
    };
    for (const auto& [text, message] : cases)
    {
        std::ofstream(path) << text;
        try
        {
            ExporterOptions::Parse({"--config.file=" + file});
            ADD_FAILURE() << text << " was accepted";
        }
        catch (const qelsp::OptionsError& error)
        {
            // The whole message is compared, so the form file, line, option and reason is fixed
            // for each kind of value.
            EXPECT_EQ(std::string(error.what()), file + message);
        }
    }
    // On the command line the same value is named by its flag; given there, the file's is not read.
    std::ofstream(path) << "cim-timeout = five\n";
    try
    {
        ExporterOptions::Parse({"--web.listen-address=nonsense"});
        ADD_FAILURE() << "nonsense was accepted";
    }
    catch (const qelsp::OptionsError& error)
    {
        EXPECT_EQ(std::string(error.what()),
                  "--web.listen-address: listen address 'nonsense' has no port: give [HOST]:PORT, e.g. :9741");
    }
    // The file still holds the bad value five, yet 2 is returned: a file value that the command
    // line overrides is not even checked.
    EXPECT_EQ(ExporterOptions::Parse({"--config.file=" + file, "--cim-timeout=2"}).cimTimeoutSeconds, 2);
    unlink(path);
}

// The configuration the package installs: loopback only, until someone opens it on purpose.
TEST(Options, TheShippedConfigurationListensOnLoopbackOnly)
{
    // The macro is a string literal set by the build and joins the option's text at compile time.
    // The address is then parsed as well, so the host is compared by itself and not as part of a
    // string.
    const ExporterOptions shipped = ExporterOptions::Parse({"--config.file=" QELSP_SHIPPED_CONFIG});
    const qelsp::ListenAddress address = qelsp::ListenAddress::Parse(shipped.listenAddress);
    EXPECT_EQ(address.host, "127.0.0.1");
    EXPECT_EQ(address.port, "9741");
    EXPECT_EQ(shipped.webConfigFile, "");
}

TEST(Options, AConfigurationFileThatCannotBeReadWholeIsRefusedByName)
{
    char path[] = "/tmp/qelsp-exporter-conf-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Comments alone, so that only the size can be wrong.
    std::ofstream(path) << std::string(64 * 1024 + 1, '#');
    // The first two can be opened, and it is the read that fails: /tmp as a directory, and
    // /proc/self/mem because nothing is mapped at address 0. A check of the open alone would miss
    // both.
    const std::pair<std::string, const char*> cases[] = {
        {"/tmp", "Is a directory"},
        {"/proc/self/mem", "Input/output error"},
        {path, "larger than 65536 bytes"},
        {"/nonexistent/file", "No such file or directory"},
    };
    for (const auto& [file, why] : cases)
    {
        try
        {
            ExporterOptions::Parse({"--config.file=" + file});
            ADD_FAILURE() << file << " was read";
        }
        catch (const qelsp::OptionsError& error)
        {
            EXPECT_EQ(std::string(error.what()), "cannot read configuration file '" + file + "': " + why);
        }
    }
    // Exactly 65536 bytes is still accepted, and as it is all comment the default address stays.
    std::ofstream(path) << std::string(64 * 1024, '#');
    EXPECT_EQ(ExporterOptions::Parse({"--config.file=" + std::string(path)}).listenAddress, ":9741");
    unlink(path);
}

TEST(ListenAddress, ParsesHostAndPort)
{
    // The brackets around an IPv6 host are taken off, and an empty host is kept as empty.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {":9741", "", "9741"}, {"127.0.0.1:19152", "127.0.0.1", "19152"}, {"[::1]:0", "::1", "0"}, {"localhost:80", "localhost", "80"}};
    for (const auto& [text, host, port] : cases)
    {
        const qelsp::ListenAddress address = qelsp::ListenAddress::Parse(text);
        EXPECT_EQ(address.host, host) << text;
        EXPECT_EQ(address.port, port) << text;
    }
    // 65536 is one above the highest port, and an IPv6 address without brackets is refused because
    // its last colon could belong to either part.
    for (const char* bad : {"9741", "host:", ":65536", ":port", "::1:9741", ":-1"})
        EXPECT_THROW(qelsp::ListenAddress::Parse(bad), qelsp::ListenError) << bad;
}

TEST(ListenAddress, ThatIsTakenOrUnknownIsReported)
{
    // Port 0 lets the system pick a free port, and BoundAddress tells which. The socket stays open
    // until the second attempt is over, since that is what makes the address taken.
    const int first = qelsp::OpenListeningSocket({"127.0.0.1", "0"});
    const std::string bound = qelsp::BoundAddress(first);
    const std::string port = bound.substr(bound.rfind(':') + 1);
    try
    {
        qelsp::OpenListeningSocket({"127.0.0.1", port});
        ADD_FAILURE() << "a second socket listens on " << bound;
    }
    catch (const qelsp::ListenError& error)
    {
        EXPECT_NE(std::string(error.what()).find("127.0.0.1:" + port), std::string::npos) << error.what();
    }
    close(first);
    // The .invalid domain is reserved never to resolve, so this fails with or without a network.
    EXPECT_THROW(qelsp::OpenListeningSocket({"no-such-host.invalid", "0"}), qelsp::ListenError);
}
}
