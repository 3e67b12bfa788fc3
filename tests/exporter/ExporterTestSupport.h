#ifndef QELSP_TEST_EXPORTERTESTSUPPORT_H
#define QELSP_TEST_EXPORTERTESTSUPPORT_H

// Checks and the fixture shared by the tests of the exporter in this process (exporter_tests).

#include "HttpClient.h"
#include "support/EmulatorControl.h"
#include "support/ReadFile.h"
#include "support/WaitFor.h"

#include "Exporter.h"
#include "ListenSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// promtool's check of the text: nothing to say, status 0. Skipped, saying so, without promtool.
inline void ExpectPromtoolAccepts(const std::string& metrics)
{
    const std::string promtool = QELSP_PROMTOOL;
    if (promtool.empty() || access(promtool.c_str(), X_OK) != 0)
    {
        std::cout << "promtool (Debian: prometheus) not installed: check metrics skipped\n";
        return;
    }
    char scratch[] = "/tmp/qelsp-metrics-XXXXXX";
    const int fd = mkstemp(scratch);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, metrics.data(), metrics.size()), static_cast<ssize_t>(metrics.size()));
    close(fd);
    const std::string command = "'" + promtool + "' check metrics < " + scratch + " 2>&1";
    FILE* check = popen(command.c_str(), "r");
    std::string said;
    char buffer[512];
    while (check != nullptr && fgets(buffer, sizeof buffer, check) != nullptr)
        said += buffer;
    const int status = check != nullptr ? pclose(check) : -1;
    unlink(scratch);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "");
}

// The metrics of the default emulated terminal as the golden file has them (read from the
// device), with this build's version and the given source label.
inline std::string GoldenMetrics(const std::string& source = "device")
{
    std::string golden = ReadFile(QELSP_EXPORTER_GOLDEN);
    const std::pair<std::string, std::string> replacements[] = {
        {"@VERSION@", QELSP_EXPORTER_VERSION}, {"source=\"device\"", "source=\"" + source + "\""}};
    for (const auto& [from, to] : replacements)
        golden.replace(golden.find(from), from.size(), to);
    return golden;
}

// A scrape's metrics of the terminal: what comes before the exporter's own (its build, its
// collection time, its process), which change from scrape to scrape.
inline std::string TerminalMetricsOf(const std::string& scrape)
{
    return scrape.substr(0, scrape.find("# HELP qelsp_exporter_build_info"));
}

// An exporter in this process on the emulated terminal (its /sys, and its device for the device
// source), served on a loopback port, with its log kept.
class ExporterOnEmulatedTerminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!EmulatorControl::Available())
            GTEST_SKIP() << "needs the emulated terminal";
        m_Emulator = std::make_unique<EmulatorControl>();
    }

    void TearDown() override
    {
        m_Exporter.reset();
        m_Emulator.reset();
    }

    void StartExporter(std::unique_ptr<qelsp::TerminalSource> source, double retrySeconds)
    {
        const int socket = qelsp::OpenListeningSocket({"127.0.0.1", "0"});
        const std::string bound = qelsp::BoundAddress(socket);
        m_Port = static_cast<unsigned>(std::stoul(bound.substr(bound.rfind(':') + 1)));
        qelsp::Exporter::Settings settings;
        settings.retrySeconds = retrySeconds;
        m_Exporter = std::make_unique<qelsp::Exporter>(
            settings, std::move(source), socket,
            [log = Logger()](qelsp::LogLevel, const std::string& line) { log(line); });
    }

    // A log that keeps its lines here; any thread may write to it.
    std::function<void(const std::string&)> Logger()
    {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_LogLock);
            m_Log.push_back(line);
        };
    }

    std::string Metrics()
    {
        const HttpResponse response = HttpGet(m_Port, "/metrics");
        EXPECT_EQ(response.status, 200);
        return TerminalMetricsOf(response.body);
    }

    size_t LogLinesWith(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_LogLock);
        size_t count = 0;
        for (const std::string& line : m_Log)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    std::unique_ptr<EmulatorControl> m_Emulator;
    std::unique_ptr<qelsp::Exporter> m_Exporter;
    unsigned m_Port = 0;
    std::mutex m_LogLock;  // guards m_Log, written by the exporter's threads
    std::vector<std::string> m_Log;
};

#endif
