/*
 * Runs the service's start-up against an emulated terminal whose firmware table, faults and
 * readings the tests control. Table turns a small Firmware description into a raw SMBIOS image,
 * which goes to the emulator before Initialise is called. The tests then check the returned code,
 * the log, the driver's counters and what was discovered. Some drive CServiceProcessor directly,
 * because the CService facade refuses its operations after a failed start-up. Tests that set no
 * table use the emulator's default terminal.
 */
#include "support/EmulatorControl.h"
#include "support/LogCapture.h"

#include "LogFormat.h"

#include "CacheUtils.h"
#include "SMBiosSensorData.h"
#include "ServiceProcessor.h"
#include "SmbiosBuilder.h"
#include "SvcpDriver.h"

#include <qelservice/Service.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace qel::smbios;

// The match is exact: another letter case or a trailing blank makes start-up end with
// SC_NO_SERVICE_PROCESSOR.
const char ServiceProcessorName[] = "Orvex ZEB Service Processor";

// A terminal's firmware table, described by the few things start-up decides on.
struct Firmware
{
    // The defaults together form a table that starts up successfully, so a test changes only the
    // field it wants to break.
    std::string biosVersion = "8D0104";
    std::vector<std::string> devices{ServiceProcessorName};
    // Index into `devices` that the sensors belong to; -1: no sensors at all.
    int sensorsOf = 0;
    bool leds = true;
};

// Records that others refer to go in first, because the builder hands out a handle as each one is
// added. A sensorsOf beyond the device list makes at() throw, so a description without devices
// must also set sensorsOf to -1.
std::vector<std::uint8_t> Table(const Firmware& firmware)
{
    SmbiosBuilder builder;
    BiosInformation bios;
    bios.vendor = "Orvex";
    bios.version = firmware.biosVersion;
    builder.AddBiosInformation(bios);

    std::vector<std::uint16_t> devices;
    for (const std::string& description : firmware.devices)
    {
        ManagementDevice device;
        device.description = description;
        device.address = 0x2B0;
        devices.push_back(builder.AddManagementDevice(device));
    }
    if (firmware.sensorsOf >= 0)
    {
        VoltageProbe probe;
        probe.description = "VIN12";
        // This number becomes the index in the sensor's handle, so VoltageHandle has to be built
        // with the same 3.
        probe.oemDefined = 3;
        probe.maximumValue = 0x3A98;
        ThresholdData thresholds;
        thresholds.upperCritical = 13200;
        // The component ties the sensor together: it names the owning device, the probe and the
        // thresholds by handle. Its own description, "+12V", is what the sensor information later
        // shows, not the probe's "VIN12".
        ManagementDeviceComponent component;
        component.description = "+12V";
        component.managementDeviceHandle = devices.at(firmware.sensorsOf);
        component.componentHandle = builder.AddVoltageProbe(probe);
        component.thresholdHandle = builder.AddThresholds(thresholds);
        builder.AddComponent(component);
    }
    if (firmware.leds)
    {
        OemLed led;
        led.bitMap = 0x0004;
        led.description = "Service Required";
        builder.AddLed(led);
    }
    builder.AddEnd();
    return builder.Build();
}

// The kind goes in the upper half of the handle and the index in the lower, so this is 0x00010003,
// the handle that "+12V" also has on the default terminal.
const unsigned long VoltageHandle = CCacheUtils::MakeHandle(CCacheUtils::MapTypeVoltage, 3);

class StartUpTest : public ::testing::Test
{
protected:
    // A skip in SetUp keeps the test body from running, so the bodies can use m_pEmulator without
    // checking it for null.
    void SetUp() override
    {
        if (!EmulatorControl::Available())
            GTEST_SKIP() << "needs the emulated terminal";
        m_pEmulator = std::make_unique<EmulatorControl>();
    }

    unsigned long Opens() { return m_pEmulator->Count(QELEMU_COUNT_OPENS); }
    // Counts only the requests for the raw SMBIOS table, so other driver traffic does not disturb
    // comparisons.
    unsigned long Requests() { return m_pEmulator->Count(QELEMU_COUNT_REQUESTS, SVCP_IOCTL_GET_RAW_SMBIOS); }

    // Outlives the services created in a test body, since locals of the body are destroyed before
    // the fixture.
    std::unique_ptr<EmulatorControl> m_pEmulator;
};

TEST_F(StartUpTest, EachFailingStepGivesItsCode)
{
    struct Case
    {
        const char* what;
        Firmware firmware;
        int fault;
        SERVICE_CODE code;
    };
    // With an empty device list sensorsOf must be -1 too, or Table would throw while looking up
    // device 0.
    Firmware noDevice;
    noDevice.devices.clear();
    noDevice.sensorsOf = -1;
    Firmware unsupported;
    unsupported.biosVersion = "87A1";
    Firmware oneCharacterVersion;
    oneCharacterVersion.biosVersion = "8";
    Firmware lowerCase;
    lowerCase.devices = {"Orvex ZEB service processor"};
    Firmware trailingBlank;
    trailingBlank.devices = {std::string(ServiceProcessorName) + " "};
    Firmware noSensors;
    noSensors.sensorsOf = -1;
    // The service processor is present as device 1, but the only probe hangs on device 0.
    // Discovery therefore finds the device and still ends without a sensor of its own.
    Firmware sensorsOfAnotherDevice;
    sensorsOfAnotherDevice.devices = {"Orvex LPC Super I/O", ServiceProcessorName};
    sensorsOfAnotherDevice.sensorsOf = 0;

    // A fault of 0 means that the firmware table alone causes the failure; the rows with a fault
    // use a table that would otherwise succeed.
    const Case cases[] = {
        {"driver missing", Firmware(), QELEMU_FAULT_DEVICE_MISSING, SC_DRIVER_OPEN_FAILED},
        {"SMBIOS fetch fails", Firmware(), QELEMU_FAULT_SMBIOS_FAILS, SC_NO_SMBIOS},
        {"SMBIOS of length 0", Firmware(), QELEMU_FAULT_SMBIOS_LENGTH_ZERO, SC_NO_SMBIOS},
        {"SMBIOS longer than the driver's buffer", Firmware(), QELEMU_FAULT_SMBIOS_LENGTH_HUGE, SC_NO_SMBIOS},
        {"no type 34", noDevice, 0, SC_DISCOVERY_FAILED},
        {"unsupported BIOS", unsupported, 0, SC_UNSUPPORTED_SYSTEM},
        {"one-character BIOS version", oneCharacterVersion, 0, SC_UNSUPPORTED_SYSTEM},
        {"description in other letter case", lowerCase, 0, SC_NO_SERVICE_PROCESSOR},
        {"description with a trailing blank", trailingBlank, 0, SC_NO_SERVICE_PROCESSOR},
        {"no sensors", noSensors, 0, SC_DISCOVERY_FAILED},
        {"sensors of another device only", sensorsOfAnotherDevice, 0, SC_DISCOVERY_FAILED},
        {"no type 128", [] { Firmware f; f.leds = false; return f; }(), 0, SC_DISCOVERY_FAILED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // One emulator serves all the cases, so each starts from a reset before its own table and
        // fault are set.
        m_pEmulator->Reset();
        m_pEmulator->SetSmbios(Table(c.firmware));
        if (c.fault != 0)
            m_pEmulator->Fault(c.fault);
        // Created before the service and read after its destruction, so the capture spans the
        // service's whole life.
        LogCapture log;
        {
            CService service;
            EXPECT_EQ(service.Initialise(), c.code);
            CSensorHandleList handles;
            EXPECT_EQ(service.EnumerateSensorHandles(handles), SC_NOT_INITIALISED);
        }
        // to_string writes decimal while the log writes hexadecimal. The two agree only for codes
        // up to 9, so a case with a larger code would need hexadecimal formatting here.
        const std::string exit = "CService::Initialise exit, sscode=0x" + std::to_string(c.code);
        EXPECT_EQ(log.Count(exit), 1u);
        // A failed start-up leaves no polling thread behind.
        EXPECT_FALSE(log.Contains("ReadThread entry"));
        EXPECT_EQ(m_pEmulator->Count(QELEMU_COUNT_EXCHANGES), 0u);
    }
}

TEST_F(StartUpTest, UnsupportedSystemNamesTheVersion)
{
    Firmware firmware;
    // Differs from the supported "X9.02" only in the case of its first letter; the log must show
    // the version as the firmware gave it.
    firmware.biosVersion = "x9.02";
    m_pEmulator->SetSmbios(Table(firmware));
    LogCapture log;
    CService service;
    EXPECT_EQ(service.Initialise(), SC_UNSUPPORTED_SYSTEM);
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "Type 00 Bios Version is x9.02"));
    EXPECT_TRUE(log.Contains(LOG_ERROR, "Unsupported System - Bios Version is x9.02"));
}

TEST_F(StartUpTest, FirstDeviceWithTheExactDescriptionIsChosen)
{
    Firmware firmware;
    firmware.devices = {"Orvex LPC Super I/O", ServiceProcessorName, ServiceProcessorName};
    // The sensors hang on device 1, the first of two identical descriptions. Choosing device 2
    // instead would find no sensors and fail start-up, so SC_OK already shows which one was taken.
    firmware.sensorsOf = 1;
    m_pEmulator->SetSmbios(Table(firmware));
    LogCapture log;
    CService service;
    ASSERT_EQ(service.Initialise(), SC_OK);

    EXPECT_TRUE(log.Contains(LOG_DEBUG, "Found 3 Type 34 Management Device(s)"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "Management Device # 0"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "  Description:   Orvex LPC Super I/O"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "Management Device # 1"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "  Address:       0x000002b0"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "  Addr Type:     2"));
    // The BIOS record is added first and the two devices follow, so with handles counted from 0
    // the chosen device has 0x0002.
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "  SMBIOS Handle: 0x0002"));
    // The search stops at the first match.
    EXPECT_FALSE(log.Contains("Management Device # 2"));

    CSensorHandleList handles;
    ASSERT_EQ(service.EnumerateSensorHandles(handles), SC_OK);
    EXPECT_EQ(handles, CSensorHandleList{VoltageHandle});
}

TEST_F(StartUpTest, MissingLedsLeaveTheSensorsInAnUnlockedCache)
{
    Firmware firmware;
    firmware.leds = false;
    m_pEmulator->SetSmbios(Table(firmware));
    // Uses the processor directly: after this failure the facade would answer SC_NOT_INITIALISED
    // and hide what the cache holds.
    CServiceProcessor processor;
    ASSERT_EQ(processor.Initialise(), SC_DISCOVERY_FAILED);

    CSensorInformation information;
    ASSERT_EQ(processor.GetSensorInformation(VoltageHandle, information), SC_OK);
    EXPECT_EQ(information.Description, "+12V");
    EXPECT_EQ(information.UpperThresholdCritical, 13200);

    // Unlocked: a description can still be added.
    CSMBios_TYPE28 probe;
    // Kind 3 with index 1 is filed as a temperature, which is why the lookup below builds its
    // handle from MapTypeTemperature and 1.
    probe.SensorKind = 3;
    probe.OemDefined = 1;
    CSensorInformation fresh;
    processor.StoreSensorInformation(fresh, &probe);
    EXPECT_EQ(processor.GetSensorInformation(CCacheUtils::MakeHandle(CCacheUtils::MapTypeTemperature, 1), information),
              SC_OK);
}

TEST_F(StartUpTest, SuccessfulStartUpLocksTheCache)
{
    m_pEmulator->SetSmbios(Table(Firmware()));
    CServiceProcessor processor;
    ASSERT_EQ(processor.Initialise(), SC_OK);
    CSMBios_TYPE28 probe;
    probe.SensorKind = 3;
    probe.OemDefined = 1;
    CSensorInformation fresh;
    LogCapture log;
    // The same store that works after a failed start-up is now turned away, and the refusal shows
    // up as an error line in the log.
    processor.StoreSensorInformation(fresh, &probe);
    EXPECT_TRUE(log.Contains(LOG_ERROR, "CDataCache::AddTemperature - Map already locked"));
}

TEST_F(StartUpTest, RetryAfterFailureIsRefusedWithoutTheDriver)
{
    Firmware firmware;
    firmware.leds = false;
    m_pEmulator->SetSmbios(Table(firmware));
    CService service;
    ASSERT_EQ(service.Initialise(), SC_DISCOVERY_FAILED);
    // The first attempt did use the driver, so its counts serve as the baseline; the retry must
    // add nothing to them.
    const unsigned long opens = Opens();
    const unsigned long fetches = Requests();

    // Even with a table that would now succeed, the half-done start-up is not run again.
    m_pEmulator->SetSmbios(Table(Firmware()));
    LogCapture log;
    EXPECT_EQ(service.Initialise(), SC_DISCOVERY_FAILED);
    EXPECT_EQ(Opens(), opens);
    EXPECT_EQ(Requests(), fetches);
    EXPECT_TRUE(log.Contains("CService::Initialise, m_bInit=0"));
    // 0x3 is SC_DISCOVERY_FAILED: the retry reports the same code as the first attempt.
    EXPECT_TRUE(log.Contains("CService::Initialise exit, sscode=0x3"));
    CSensorHandleList handles;
    EXPECT_EQ(service.EnumerateSensorHandles(handles), SC_NOT_INITIALISED);
}

TEST_F(StartUpTest, SecondInitialiseSucceedsWithoutTheDriver)
{
    CService service;
    ASSERT_EQ(service.Initialise(), SC_OK);
    const unsigned long opens = Opens();
    const unsigned long fetches = Requests();
    LogCapture log;
    EXPECT_EQ(service.Initialise(), SC_OK);
    // Only this thread's lines are compared, because the polling thread started by the first
    // Initialise may log at any moment.
    EXPECT_EQ(log.LinesOfThisThread(), (std::vector<std::string>{"CService::Initialise, m_bInit=1",
                                                                 "CService::Initialise exit, sscode=0x0"}));
    EXPECT_EQ(Opens(), opens);
    EXPECT_EQ(Requests(), fetches);
}

TEST_F(StartUpTest, StartUpLogsVersionAndPortBase)
{
    LogCapture log;
    CService service;
    ASSERT_EQ(service.Initialise(), SC_OK);
    // No table is set here, so the version and the two management devices are those of the default
    // terminal.
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "Type 00 Bios Version is 8D.31.07"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "Found 2 Type 34 Management Device(s)"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "CServiceProcessor::Initialise - Port Base: 0x000002b0"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "CService::Initialise exit, sscode=0x0"));
}

TEST_F(StartUpTest, ForwardedCallsAreTracedWithTheProcessorFlag)
{
    CService service;
    ASSERT_EQ(service.Initialise(), SC_OK);
    CSensorReading reading;
    char entry[128];
    // The entry line contains the address of the record, so the expected text must be formatted
    // from the very object passed to ReadSensor.
    std::snprintf(entry, sizeof entry, "CServiceProcessor::ReadSensor(0x%08lx," QEL_PTRFMT "), m_bInit=1", 0x00020001ul,
                  QEL_PTR(&reading));
    LogCapture log;
    ASSERT_EQ(service.ReadSensor(0x00020001, reading), SC_OK);
    EXPECT_TRUE(log.Contains(LOG_TRACE, entry));
    EXPECT_TRUE(log.Contains(LOG_TRACE, "CServiceProcessor::ReadSensor exit, sscode=0x0"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "CService::ReadSensor exit, sscode=0x0"));
    // Without clearing, exit lines of the successful read would still be in the capture during the
    // checks of the failing one.
    log.Clear();
    // A well-formed fan handle with an index the terminal lacks: its fans are 0 to 2, so index 7
    // gives SC_INVALID_HANDLE, logged as 0x9 by both layers.
    EXPECT_EQ(service.ReadSensor(0x00020007, reading), SC_INVALID_HANDLE);
    EXPECT_TRUE(log.Contains(LOG_TRACE, "CServiceProcessor::ReadSensor exit, sscode=0x9"));
    EXPECT_TRUE(log.Contains(LOG_DEBUG, "CService::ReadSensor exit, sscode=0x9"));
}

// Waits, boundedly, until the listener has heard of `count` changes.
bool WaitForCalls(const std::atomic<int>& calls, int count)
{
    // Up to 500 sleeps of 10 ms, so a change that never comes ends the wait after roughly five
    // seconds. The final load also counts a call made during the last sleep.
    for (int i = 0; i < 500 && calls.load() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return calls.load() >= count;
}

class CountingListener : public ISensorStateListener
{
public:
    void SensorStateChanged(unsigned long, std::string&, unsigned long) override { ++m_Calls; }
    // Atomic because the notification can arrive on another thread while the test is polling the
    // counter.
    std::atomic<int> m_Calls{0};
};

TEST_F(StartUpTest, ListenerRegisteredBeforeInitialiseIsNotTold)
{
    CService service;
    CountingListener early;
    CountingListener registered;
    service.RegisterSensorStateListener(&early);
    ASSERT_EQ(service.Initialise(), SC_OK);
    service.RegisterSensorStateListener(&registered);

    // The CPU fan stops: below its lower critical threshold, the service processor raises an alert.
    m_pEmulator->SetReading(QELEMU_FAN, 0, 0);
    // The second listener is the proof that the alert was delivered; only after that does a zero
    // count for the early one mean it was left out.
    ASSERT_TRUE(WaitForCalls(registered.m_Calls, 1));
    EXPECT_EQ(early.m_Calls.load(), 0);
    // The listener is declared after the service and so destroyed before it; unregistering keeps
    // the service from calling an object that is gone.
    service.UnregisterSensorStateListener(&registered);
}

// What the default terminal's data sheet implies, in the units of the descriptions: millivolts,
// rpm and tenths of a degree; N marks a value the firmware does not give.
constexpr std::int32_t N = INT32_MIN;

// One row of the data sheet. The limits come in lower and upper pairs, moving outwards: the CPU
// core's 1140 to 1260 is non-critical, 1080 to 1320 critical and 960 to 1440 fatal.
struct ExpectedSensor
{
    unsigned long handle;
    const char* description;
    std::int32_t nominal, minimum, maximum, accuracy;
    std::uint32_t resolution;
    std::int32_t lowerNonCritical, upperNonCritical, lowerCritical, upperCritical, lowerFatal, upperFatal;
};

TEST_F(StartUpTest, DefaultTerminalIsDiscoveredCompletely)
{
    // The mark for a resolution that is not given. It has the same bits as N, but the field is
    // unsigned, so it needs its own constant; the fans use it.
    const std::uint32_t R = 0x80000000u;
    const ExpectedSensor expected[] = {
        {0x00010000, "CPU Core", 1200, 0, 2550, 150, 10, 1140, 1260, 1080, 1320, 960, 1440},
        {0x00010001, "+3.3V", 3300, 0, 4080, 150, 10, 3140, 3460, 2970, 3630, N, N},
        {0x00010002, "+5V", 5000, 0, 6630, 150, 10, 4750, 5250, 4500, 5500, N, N},
        {0x00010003, "+12V", 12000, 0, 15000, 200, 10, 11400, 12600, 10800, 13200, 9600, 14400},
        {0x00010004, "CMOS Battery", 3000, 0, 4080, N, 10, 2700, N, 2500, N, N, N},
        {0x00020000, "CPU Fan", 3200, N, N, N, R, 1200, N, 800, N, 400, N},
        {0x00020001, "Chassis Fan", 2400, N, N, N, R, 900, N, 600, N, N, N},
        {0x00020002, "Power Supply Fan", 2800, N, N, N, R, 1000, N, 700, N, N, N},
        {0x00030000, "CPU", 450, 0, 1270, 300, 10, N, 750, N, 850, N, 950},
        {0x00030001, "System Board", 350, 0, 1270, 300, 10, N, 550, 50, 650, N, N},
        {0x00030002, "Power Supply", 400, 0, 1270, 300, 10, N, 700, N, 800, N, N},
    };
    CService service;
    ASSERT_EQ(service.Initialise(), SC_OK);

    // The list starts with a foreign entry because enumeration appends: 0xCAFE must still be in
    // front, followed by the sensors in ascending handle order.
    CSensorHandleList sensors{0xCAFEul};
    ASSERT_EQ(service.EnumerateSensorHandles(sensors), SC_OK);
    CSensorHandleList expectedHandles{0xCAFEul};
    for (const ExpectedSensor& sensor : expected)
        expectedHandles.push_back(sensor.handle);
    EXPECT_EQ(sensors, expectedHandles);

    for (const ExpectedSensor& e : expected)
    {
        SCOPED_TRACE(e.description);
        CSensorInformation info;
        ASSERT_EQ(service.GetSensorInformation(e.handle, info), SC_OK);
        // The handle alone tells the kind: 0x00020001 gives 2, a fan. The type, unit and modifier
        // checks below choose their values by it.
        const unsigned long kind = CCacheUtils::GetMapTypeFromHandle(e.handle);
        EXPECT_EQ(info.Description, e.description);
        EXPECT_EQ(info.NominalReading, e.nominal);
        EXPECT_EQ(info.MinReadable, e.minimum);
        EXPECT_EQ(info.MaxReadable, e.maximum);
        EXPECT_EQ(info.Accuracy, e.accuracy);
        EXPECT_EQ(info.Resolution, e.resolution);
        EXPECT_EQ(info.LowerThresholdNonCritical, e.lowerNonCritical);
        EXPECT_EQ(info.UpperThresholdNonCritical, e.upperNonCritical);
        EXPECT_EQ(info.LowerThresholdCritical, e.lowerCritical);
        EXPECT_EQ(info.UpperThresholdCritical, e.upperCritical);
        EXPECT_EQ(info.LowerThresholdFatal, e.lowerFatal);
        EXPECT_EQ(info.UpperThresholdFatal, e.upperFatal);
        EXPECT_EQ(info.SensorType, kind == 1 ? 3 : kind == 2 ? 5 : 2);
        EXPECT_EQ(info.BaseUnits, kind == 1 ? 5 : kind == 2 ? 19 : 2);
        // The modifier is a power of ten: 12000 with -3 is 12 V, and 450 with -1 is 45.0 degrees.
        // Fan speeds need no scaling.
        EXPECT_EQ(info.UnitModifier, kind == 1 ? -3 : kind == 2 ? 0 : -1);

        CSensorReading reading;
        EXPECT_EQ(service.ReadSensor(e.handle, reading), SC_OK);
        EXPECT_EQ(reading.CurrentState, "Ok");
    }

    struct ExpectedLed
    {
        unsigned long handle;
        const char* description;
        bool lit;
    };
    // The lower half of an LED handle is its bit, not a running number, so the values double from
    // 0x01 to 0x10. Only the power LED is lit at rest.
    const ExpectedLed leds[] = {{0x00040001, "Power", true},
                                {0x00040002, "Disk Activity", false},
                                {0x00040004, "Service Required", false},
                                {0x00040008, "Fan Fault", false},
                                {0x00040010, "Over Temperature", false}};
    CLedHandleList ledHandles;
    ASSERT_EQ(service.EnumerateLedHandles(ledHandles), SC_OK);
    CLedHandleList expectedLeds;
    for (const ExpectedLed& led : leds)
        expectedLeds.push_back(led.handle);
    EXPECT_EQ(ledHandles, expectedLeds);
    for (const ExpectedLed& led : leds)
    {
        SCOPED_TRACE(led.description);
        CLedInformation info;
        ASSERT_EQ(service.GetLedInformation(led.handle, info), SC_OK);
        EXPECT_EQ(info.Description, led.description);
        EXPECT_EQ(info.BitMap, CCacheUtils::GetSmbiosIndexFromHandle(led.handle));
        EXPECT_EQ(info.Urgency, 5);
        CLedReading reading;
        EXPECT_EQ(service.ReadLed(led.handle, reading), SC_OK);
        EXPECT_EQ(reading.IsOn, led.lit);
    }

    // Kinds are not interchangeable.
    CSensorInformation sensorInfo;
    sensorInfo.Description = "untouched";
    // Both handles exist on this terminal, but as the other kind, so the lookup must go by kind as
    // well as index. The refused call must also leave the caller's record as it was.
    EXPECT_EQ(service.GetSensorInformation(0x00040001, sensorInfo), SC_INVALID_HANDLE);
    EXPECT_EQ(sensorInfo.Description, "untouched");
    CLedInformation ledInfo;
    EXPECT_EQ(service.GetLedInformation(0x00010000, ledInfo), SC_INVALID_HANDLE);
}
}
