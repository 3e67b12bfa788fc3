#ifndef QEL_TESTS_SERVICEFIXTURE_H
#define QEL_TESTS_SERVICEFIXTURE_H

// A CService started on the default emulated terminal, with the cache's clock held still so that
// a test decides when readings are due, and the service processor's exchanges counted by the
// emulator.

#include "io/IoFixture.h" // Frame, StateChangeEvent, RecordingListener
#include "support/EmulatorControl.h"
#include "support/WaitFor.h"

#include "CacheUtils.h"
#include "DataCache.h"
#include "cache/TestClock.h"

#include <qelservice/Service.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace e2e
{
constexpr unsigned long V = CCacheUtils::MapTypeVoltage;
constexpr unsigned long F = CCacheUtils::MapTypeFan;
constexpr unsigned long T = CCacheUtils::MapTypeTemperature;
constexpr unsigned long L = CCacheUtils::MapTypeLed;

inline unsigned long Handle(unsigned long mapType, unsigned short index)
{
    return CCacheUtils::MakeHandle(mapType, index);
}

// Lets a few 100 ms passes of the polling thread go by.
inline void LetThePollingThreadRun()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
}

class ServiceTest : public ::testing::Test
{
protected:
    static constexpr unsigned long Start = 100000;

    void SetUp() override
    {
        if (!EmulatorControl::Available())
            GTEST_SKIP() << "needs the emulated terminal";
        m_pEmulator = std::make_unique<EmulatorControl>();
        m_pService = std::make_unique<CService>();
        ASSERT_EQ(SC_OK, m_pService->Initialise());
    }

    void TearDown() override
    {
        m_pService.reset();
        m_pEmulator.reset();
    }

    EmulatorControl& Emulator() { return *m_pEmulator; }
    CService& Service() { return *m_pService; }
    unsigned long Exchanges(std::uint8_t type) { return Emulator().Count(QELEMU_COUNT_EXCHANGES, type); }

    // Moves the cache's clock on; start-up read every kind at Start.
    void Advance(unsigned long ms) { TestClock::Set(m_Now += ms); }

    CSensorReading Read(unsigned long handle)
    {
        CSensorReading reading;
        EXPECT_EQ(SC_OK, Service().ReadSensor(handle, reading)) << std::hex << handle;
        return reading;
    }
    bool LedOn(unsigned long handle)
    {
        CLedReading reading;
        EXPECT_EQ(SC_OK, Service().ReadLed(handle, reading)) << std::hex << handle;
        return reading.IsOn;
    }

    unsigned long m_Now = Start;
    TestClock m_Clock{Start};
    std::unique_ptr<EmulatorControl> m_pEmulator;
    std::unique_ptr<CService> m_pService;
};
}

#endif
