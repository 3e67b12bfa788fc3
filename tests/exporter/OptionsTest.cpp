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

    const ExporterOptions given = ExporterOptions::Parse(
        {"--web.listen-address=127.0.0.1:19150", "--web.telemetry-path", "/probe", "--service.retry-interval=0.5"});
    EXPECT_EQ(given.listenAddress, "127.0.0.1:19150");
    EXPECT_EQ(given.telemetryPath, "/probe");
    EXPECT_EQ(given.retrySeconds, 0.5);
    EXPECT_TRUE(ExporterOptions::Parse({"--force"}).force);
    EXPECT_TRUE(ExporterOptions::Parse({"--help"}).help);
}

TEST(Options, RefusedCommandLines)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--web.listen-addres=:1"},           {"--web.listen-address"},       {"stray"},
        {"--service.retry-interval=0"},       {"--service.retry-interval=x"}, {"--service.retry-interval=1e9"},
        {"--web.telemetry-path=metrics"},     {"--web.telemetry-path=/"},     {"--config.file=/nonexistent/file"},
        {"--web.telemetry-path=/a", "--web.telemetry-path=/b"}, {"--force=yes"},
    };
    for (const std::vector<std::string>& args : cases)
        EXPECT_THROW(ExporterOptions::Parse(args), qelsp::OptionsError) << args[0];
}

TEST(Options, ConfigurationFileIsReadAndTheCommandLineWins)
{
    char path[] = "/tmp/qelsp-exporter-conf-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << "# the defaults of this terminal\n\n  web.listen-address = 127.0.0.1:19151  # loopback only\n"
                           "web.telemetry-path=/from-file\n";
    const ExporterOptions options = ExporterOptions::Parse({"--config.file", path, "--web.telemetry-path=/from-line"});
    EXPECT_EQ(options.listenAddress, "127.0.0.1:19151");
    EXPECT_EQ(options.telemetryPath, "/from-line");

    for (const char* bad : {"web.listen-address\n", "no.such = 1\n", "config.file = /etc/other\n",
                            "web.telemetry-path = /a\nweb.telemetry-path = /b\n"})
    {
        std::ofstream(path) << bad;
        EXPECT_THROW(ExporterOptions::Parse({"--config.file=" + std::string(path)}), qelsp::OptionsError) << bad;
    }
    unlink(path);
}

TEST(ListenAddress, ParsesHostAndPort)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {":9741", "", "9741"}, {"127.0.0.1:19152", "127.0.0.1", "19152"}, {"[::1]:0", "::1", "0"}, {"localhost:80", "localhost", "80"}};
    for (const auto& [text, host, port] : cases)
    {
        const qelsp::ListenAddress address = qelsp::ListenAddress::Parse(text);
        EXPECT_EQ(address.host, host) << text;
        EXPECT_EQ(address.port, port) << text;
    }
    for (const char* bad : {"9741", "host:", ":65536", ":port", "::1:9741", ":-1"})
        EXPECT_THROW(qelsp::ListenAddress::Parse(bad), qelsp::ListenError) << bad;
}

TEST(ListenAddress, ThatIsTakenOrUnknownIsReported)
{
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
    EXPECT_THROW(qelsp::OpenListeningSocket({"no-such-host.invalid", "0"}), qelsp::ListenError);
}
}
