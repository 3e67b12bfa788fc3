#include "DefaultTerminal.h"

#include <cstdlib>
#include <ctime>

using namespace qelsp;

namespace
{
using Thresholds = std::vector<ThresholdValue>;

SensorSnapshot Sensor(unsigned long handle, const char* name, SensorKind kind, double value, Thresholds thresholds,
                      const char* state = "Ok")
{
    SensorSnapshot sensor;
    sensor.handle = handle;
    sensor.name = name;
    sensor.kind = kind;
    sensor.readOk = true;
    sensor.value = value;
    sensor.thresholds = std::move(thresholds);
    sensor.possibleStates = {"Ok", "Critical"};
    sensor.state = state;
    return sensor;
}

LedSnapshot Led(unsigned long handle, const char* name, bool lit)
{
    return LedSnapshot{handle, name, true, lit};
}
}

const char CentralEuropeanTime[] = "CET-1CEST,M3.5.0,M10.5.0/3";

void UseTimeZone(const char* zone)
{
    setenv("TZ", zone, 1);
    tzset();
}

std::chrono::system_clock::time_point DefaultSnapshotTime()
{
    return std::chrono::system_clock::from_time_t(1797601200);  // 2026-12-18T13:40:00Z
}

TerminalSnapshot DefaultTerminalSnapshot()
{
    using T = ThresholdKind;
    using K = SensorKind;
    TerminalSnapshot snapshot;
    snapshot.taken = DefaultSnapshotTime();
    snapshot.exporterVersion = "2.2.1";
    snapshot.biosVersion = "8D.31.07";
    snapshot.model = "Brodin";
    snapshot.startCode = SC_OK;
    snapshot.serviceUp = true;
    snapshot.startAttempts = 1;
    snapshot.sensors = {
        Sensor(0x20001, "CPU Core", K::Voltage, 1.21,
               {{T::LowerNonCritical, 1.14}, {T::UpperNonCritical, 1.26}, {T::LowerCritical, 1.08},
                {T::UpperCritical, 1.32}, {T::LowerFatal, 0.96}, {T::UpperFatal, 1.44}}),
        Sensor(0x20002, "+3.3V", K::Voltage, 3.3,
               {{T::LowerNonCritical, 3.14}, {T::UpperNonCritical, 3.46}, {T::LowerCritical, 2.97},
                {T::UpperCritical, 3.63}}),
        Sensor(0x20003, "+5V", K::Voltage, 5.04,
               {{T::LowerNonCritical, 4.75}, {T::UpperNonCritical, 5.25}, {T::LowerCritical, 4.5},
                {T::UpperCritical, 5.5}}),
        Sensor(0x20004, "+12V", K::Voltage, 11.97,
               {{T::LowerNonCritical, 11.4}, {T::UpperNonCritical, 12.6}, {T::LowerCritical, 10.8},
                {T::UpperCritical, 13.2}, {T::LowerFatal, 9.6}, {T::UpperFatal, 14.4}}),
        Sensor(0x20005, "CMOS Battery", K::Voltage, 3.05, {{T::LowerNonCritical, 2.7}, {T::LowerCritical, 2.5}}),
        Sensor(0x30001, "CPU Fan", K::Fan, 0,
               {{T::LowerNonCritical, 1200}, {T::LowerCritical, 800}, {T::LowerFatal, 400}}, "Critical"),
        Sensor(0x30002, "Chassis Fan", K::Fan, 2380, {{T::LowerNonCritical, 900}, {T::LowerCritical, 600}}),
        Sensor(0x30003, "Power Supply Fan", K::Fan, 2760, {{T::LowerNonCritical, 1000}, {T::LowerCritical, 700}}),
        Sensor(0x10001, "CPU", K::Temperature, 47,
               {{T::UpperNonCritical, 75}, {T::UpperCritical, 85}, {T::UpperFatal, 95}}),
        Sensor(0x10002, "System Board", K::Temperature, 36,
               {{T::LowerCritical, 5}, {T::UpperNonCritical, 55}, {T::UpperCritical, 65}}),
        Sensor(0x10003, "Power Supply", K::Temperature, 41, {{T::UpperNonCritical, 70}, {T::UpperCritical, 80}}),
    };
    snapshot.sensors[5].stateChanges = 1;
    snapshot.leds = {Led(0x40001, "Power", true), Led(0x40002, "Disk Activity", false),
                     Led(0x40004, "Service Required", false), Led(0x40008, "Fan Fault", false),
                     Led(0x40010, "Over Temperature", false)};
    StateChangeRecord change;
    change.time = snapshot.taken - std::chrono::seconds(95);
    change.handle = 0x30001;
    change.name = "CPU Fan";
    change.kind = K::Fan;
    change.state = "Critical";
    change.value = 0;
    snapshot.recentChanges = {change};
    return snapshot;
}
