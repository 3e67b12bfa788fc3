/*
 * Exercises the CService facade without a call to Initialise: refused operations, listener
 * registration, and the log lines of construction and destruction. LogCapture records what the
 * facade writes, and the tests compare that text exactly. Entry lines contain the addresses of the
 * caller's objects, so WithAddress and WithHandle build the expected text at run time from the
 * same objects that are passed to the call.
 */
#include "support/LogCapture.h"

#include "LogFormat.h"

#include <qelservice/Service.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The facade's entry lines: an address alone, or a handle and the address of the caller's record.
std::string WithAddress(const char* format, const void* address)
{
    // The format must consume exactly one pointer; snprintf would cut a longer line at 255
    // characters instead of overrunning the buffer.
    char text[256];
    std::snprintf(text, sizeof text, format, QEL_PTR(address));
    return text;
}

// The handle is consumed before the pointer, so the format needs an unsigned long conversion such
// as 0x%08lx first and QEL_PTRFMT second.
std::string WithHandle(const char* format, unsigned long handle, const void* record)
{
    char text[256];
    std::snprintf(text, sizeof text, format, handle, QEL_PTR(record));
    return text;
}

class NeverCalledListener : public ISensorStateListener
{
public:
    void SensorStateChanged(unsigned long, std::string&, unsigned long) override { ++m_Calls; }
    int m_Calls = 0;
};

// One guarded call with its expected trace. The std::function hides the differing parameter lists,
// so a single loop can run them all; the name doubles as the method name in the expected exit
// line.
struct GuardedOperation
{
    const char* name;
    std::function<SERVICE_CODE(CService&)> call;
    std::string entryLine;
};

TEST(ServiceFacade, EveryOperationIsRefusedBeforeInitialise)
{
    CService service;
    // The outputs start with recognisable values, so the checks after the loop notice a refused
    // call that clears or overwrites its argument.
    CSensorHandleList sensorHandles{0x10001ul};
    CLedHandleList ledHandles{0x40001ul};
    CSensorInformation sensorInfo;
    sensorInfo.Description = "untouched";
    CLedInformation ledInfo;
    ledInfo.BitMap = 0x1234;
    CSensorReading sensorReading;
    sensorReading.CurrentReading = 42;
    CLedReading ledReading;
    ledReading.IsOn = true;

    // Each lambda captures by reference the same local whose address is formatted into its entry
    // line; passing a copy or another object would make the text differ.
    const GuardedOperation operations[] = {
        {"EnumerateSensorHandles", [&](CService& s) { return s.EnumerateSensorHandles(sensorHandles); },
         WithAddress("CService::EnumerateSensorHandles(" QEL_PTRFMT "), m_bInit=0", &sensorHandles)},
        {"EnumerateLedHandles", [&](CService& s) { return s.EnumerateLedHandles(ledHandles); },
         WithAddress("CService::EnumerateLedHandles(" QEL_PTRFMT "), m_bInit=0", &ledHandles)},
        {"GetSensorInformation", [&](CService& s) { return s.GetSensorInformation(0x10001ul, sensorInfo); },
         WithHandle("CService::GetSensorInformation(0x%08lx," QEL_PTRFMT "), m_bInit=0", 0x10001ul, &sensorInfo)},
        {"GetLedInformation", [&](CService& s) { return s.GetLedInformation(0x40001ul, ledInfo); },
         WithHandle("CService::GetLedInformation(0x%08lx," QEL_PTRFMT "), m_bInit=0", 0x40001ul, &ledInfo)},
        {"ReadSensor", [&](CService& s) { return s.ReadSensor(0x20003ul, sensorReading); },
         WithHandle("CService::ReadSensor(0x%08lx," QEL_PTRFMT "), m_bInit=0", 0x20003ul, &sensorReading)},
        {"ReadLed", [&](CService& s) { return s.ReadLed(0x40002ul, ledReading); },
         WithHandle("CService::ReadLed(0x%08lx," QEL_PTRFMT "), m_bInit=0", 0x40002ul, &ledReading)},
    };
    for (const GuardedOperation& operation : operations)
    {
        SCOPED_TRACE(operation.name);
        // A new capture per operation, created after the service, keeps constructor lines and the
        // previous operation's lines out of the count.
        LogCapture log;
        EXPECT_EQ(operation.call(service), SC_NOT_INITIALISED);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        // Has to be an ASSERT, because the following lines index both entries.
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].level, LOG_DEBUG);
        EXPECT_EQ(entries[0].text, operation.entryLine);
        EXPECT_EQ(entries[1].level, LOG_DEBUG);
        // 0x1 is SC_NOT_INITIALISED as the log prints it, so the trace must agree with the
        // returned code.
        EXPECT_EQ(entries[1].text, std::string("CService::") + operation.name + " exit, sscode=0x1");
    }

    EXPECT_EQ(sensorHandles, CSensorHandleList{0x10001ul});
    EXPECT_EQ(ledHandles, CLedHandleList{0x40001ul});
    EXPECT_EQ(sensorInfo.Description, "untouched");
    EXPECT_EQ(ledInfo.BitMap, 0x1234);
    EXPECT_EQ(sensorReading.CurrentReading, 42);
    EXPECT_TRUE(ledReading.IsOn);
}

TEST(ServiceFacade, NullListenerLogsOnlyTheEntryLine)
{
    CService service;
    LogCapture log;
    // A null listener returns early: the entry line appears, but the exit line that a real
    // listener gets does not.
    service.RegisterSensorStateListener(nullptr);
    service.UnregisterSensorStateListener(nullptr);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               WithAddress("CService::RegisterSensorStateListener(" QEL_PTRFMT "), m_bInit=0", nullptr),
                               WithAddress("CService::UnregisterSensorStateListener(" QEL_PTRFMT "), m_bInit=0", nullptr),
                           }));
}

TEST(ServiceFacade, ListenerBeforeInitialiseIsNotPassedOn)
{
    CService service;
    NeverCalledListener listener;
    LogCapture log;
    // Unlike the null case, a real listener yields an exit line for both calls even though the
    // facade is not initialised.
    service.RegisterSensorStateListener(&listener);
    service.UnregisterSensorStateListener(&listener);
    // Only the facade's lines: nothing reached the service processor.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               WithAddress("CService::RegisterSensorStateListener(" QEL_PTRFMT "), m_bInit=0", &listener),
                               "CService::RegisterSensorStateListener exit",
                               WithAddress("CService::UnregisterSensorStateListener(" QEL_PTRFMT "), m_bInit=0", &listener),
                               "CService::UnregisterSensorStateListener exit",
                           }));
}

TEST(ServiceFacade, ConstructionAndDestructionAreLogged)
{
    LogCapture log;
    {
        // The inner scope destroys the service while the capture is still active, which makes the
        // destructor's lines observable.
        CService service;
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "CService constructor");
        EXPECT_EQ(lines.back(), "CService constructed");
        EXPECT_EQ(log.Count("CServiceProcessor Constructed"), 1u);
        // Drops the construction lines, so that front() below is the first line of the
        // destruction.
        log.Clear();
    }
    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 is a prefix test. Only the prefix is compared because the pointer
    // value after it changes from run to run.
    EXPECT_EQ(lines.front().rfind("CService destructor - m_pServiceProcessor=0x", 0), 0u);
    EXPECT_EQ(lines.back(), "CService destroyed");
    EXPECT_EQ(log.Count("CServiceProcessor Destroyed"), 1u);
}
}
