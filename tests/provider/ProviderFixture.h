/*
 * Redirects a standard stream into a temporary file, and gives provider tests a common base that
 * loads the provider library through a broker. SetUp makes the emulator control before it loads
 * the provider, a test then creates the MIs it needs, and TearDown unloads the provider and
 * compares the errors the broker gathered with an empty list. The loader and the tests share one
 * broker object. Without an emulated terminal the tests are skipped.
 */
#ifndef QEL_TESTS_PROVIDER_PROVIDERFIXTURE_H
#define QEL_TESTS_PROVIDER_PROVIDERFIXTURE_H

#include "support/EmulatorControl.h"
#include "support/LogCapture.h"

#include "qelbroker/Broker.h"
#include "qelbroker/FilterRequest.h"
#include "qelbroker/ProviderLoader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the process writes to one standard stream while it lives, taken with Text().
class StreamCapture
{
public:
    explicit StreamCapture(FILE* stream) : m_Stream(stream)
    {
        char path[] = "/tmp/qelprov-stream.XXXXXX";
        const int file = mkstemp(path);
        m_Path = path;
        // Text already buffered goes to the old target first; flushed after the dup2 below, it
        // would land in the capture.
        std::fflush(m_Stream);
        m_Saved = dup(fileno(m_Stream));
        // Swaps the descriptor beneath the FILE, so output written straight to the descriptor,
        // past stdio, is captured too.
        dup2(file, fileno(m_Stream));
        close(file);
    }
    ~StreamCapture()
    {
        Stop();
        unlink(m_Path.c_str());
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Ends the capture (at the first call) and returns what came.
    std::string Text()
    {
        Stop();
        std::ifstream file(m_Path, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

private:
    void Stop()
    {
        if (m_Saved < 0)
            return;
        // What is still buffered belongs to the capture and must reach the file before the
        // descriptor is switched back.
        std::fflush(m_Stream);
        dup2(m_Saved, fileno(m_Stream));
        close(m_Saved);
        // Marks the capture as ended, so the destructor does not restore again from a closed
        // descriptor after Text().
        m_Saved = -1;
    }

    FILE* m_Stream;
    std::string m_Path;
    int m_Saved = -1;
};

// libqelsvcprov loaded by path through the broker, as an object manager loads it, against the
// emulated terminal (the default profile unless a test loads another before creating an MI).
// Every test ends by unloading the provider and finding the broker's thread and object protocol
// kept.
class ProviderTest : public ::testing::Test
{
protected:
    using Broker = qel::broker::Broker;
    using FilterRequest = qel::broker::FilterRequest;
    using InstanceRecord = qel::broker::InstanceRecord;
    using Outcome = qel::broker::Outcome;
    using PathRecord = qel::broker::PathRecord;
    using Value = qel::broker::Value;

    static constexpr const char* kNameSpace = "root/cimv2";
    static constexpr const char* kSensorClass = "ZEB_SpNumericSensor";
    static constexpr const char* kLedClass = "ZEB_LedAlarmDevice";
    static constexpr const char* kAlertClass = "ZEB_SpNumericSensorAlert";
    static constexpr std::chrono::seconds kPatience{20};

    explicit ProviderTest(qel::broker::Sequence sequence = qel::broker::Sequence::PerCall)
        : m_Provider{m_Broker, QEL_PROVIDER_PATH, "ServiceProcessorProvider", sequence}
    {
    }

    void SetUp() override
    {
        if (!EmulatorControl::Available())
            GTEST_SKIP() << "needs the emulated terminal";
        m_Emulator.emplace();
        ASSERT_TRUE(m_Provider.Load()) << m_Provider.Error();
    }

    // GoogleTest runs this after a skipped SetUp too, so Unload is then called without a Load
    // before it.
    void TearDown() override
    {
        EXPECT_TRUE(m_Provider.Unload()) << m_Provider.Error();
        EXPECT_EQ(m_Broker.Errors(), std::vector<std::string>());
    }

    void CreateBoth()
    {
        // A failed ASSERT leaves just this helper; the calling test runs on unless it checks
        // HasFatalFailure().
        ASSERT_TRUE(m_Provider.CreateInstanceMI().Ok());
        ASSERT_TRUE(m_Provider.CreateIndicationMI().Ok());
        ASSERT_TRUE(m_Log.Contains("ServiceProcessorProvider created and initialised"));
    }

    static PathRecord ClassPath(const std::string& className, const std::string& nameSpace = kNameSpace)
    {
        return PathRecord(nameSpace, className);
    }
    static PathRecord InstancePath(const std::string& className, const std::string& name)
    {
        return PathRecord(kNameSpace, className).AddKey("Name", Value::Chars(name));
    }
    static FilterRequest Filter(const std::string& className) { return FilterRequest::For(kNameSpace, className); }
    static FilterRequest AlertFilter() { return Filter(kAlertClass); }

    static std::vector<std::string> NamesOf(const std::vector<InstanceRecord>& instances)
    {
        std::vector<std::string> names;
        // The placeholder keeps one entry per instance, in the same order, even where the property
        // is absent.
        for (const InstanceRecord& instance : instances)
            names.push_back(instance.Property("Name") != nullptr ? instance.Property("Name")->Text() : "(none)");
        return names;
    }

    // Polls `condition` until it holds or the patience runs out.
    template <class Condition>
    static bool Eventually(Condition condition)
    {
        const auto limit = std::chrono::steady_clock::now() + kPatience;
        // The condition is tried before the clock is read, so one that already holds returns
        // without sleeping, and a late one gets a last try after the final pause. With 20 s of
        // patience and 20 ms pauses that makes about 1000 tries at most.
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::optional<EmulatorControl> m_Emulator;  // reset again once the provider is gone
    LogCapture m_Log;
    Broker m_Broker;
    // Declared after m_Broker, which its constructor takes, and therefore destroyed before the
    // broker, the log capture and the emulator control.
    qel::broker::ProviderLoader m_Provider;
};

#endif
