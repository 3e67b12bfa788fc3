#ifndef QELSP_TEST_EXPORTERCHECKS_H
#define QELSP_TEST_EXPORTERCHECKS_H

// Checks shared by the tests of the exporter in this process (exporter_tests).

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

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

// Polls until the condition holds; false after 20 s. Only a bound against a hang.
inline bool Eventually(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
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

#endif
