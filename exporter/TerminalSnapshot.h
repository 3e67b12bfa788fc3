#ifndef QELSP_EXPORTER_TERMINALSNAPSHOT_H
#define QELSP_EXPORTER_TERMINALSNAPSHOT_H
// What one look at a terminal found: the values the metrics and the status page are made from.
// A snapshot is a plain value, copied out under the collector's lock, so rendering needs no lock.

#include <qelservice/Service.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qelsp
{
enum class SensorKind
{
    Voltage,
    Fan,
    Temperature
};

enum class ThresholdKind
{
    LowerNonCritical,
    UpperNonCritical,
    LowerCritical,
    UpperCritical,
    LowerFatal,
    UpperFatal
};

struct ThresholdValue
{
    ThresholdKind kind;
    double value;  // in the sensor's base unit (volts, rpm, degrees Celsius)
};

struct SensorSnapshot
{
    unsigned long handle = 0;
    std::string name;  // the firmware's description, as it gave it (may be invalid UTF-8)
    SensorKind kind = SensorKind::Voltage;
    bool readOk = false;  // false: the last read failed, value is not meaningful
    double value = 0;     // in the base unit
    std::vector<ThresholdValue> thresholds;   // only those the firmware gives
    std::vector<std::string> possibleStates;  // "Ok", "Critical"
    std::string state;                        // as the last alert (or start-up) left it
    std::uint64_t stateChanges = 0;           // counted by the listener since start
};

struct LedSnapshot
{
    unsigned long handle = 0;
    std::string name;  // the firmware's description
    bool readOk = false;
    bool lit = false;
};

struct StateChangeRecord
{
    std::chrono::system_clock::time_point time;  // when the listener was told
    unsigned long handle = 0;
    std::string name;
    SensorKind kind = SensorKind::Voltage;
    std::string state;
    double value = 0;  // the reading the change carried, in the base unit
};

struct TerminalSnapshot
{
    std::chrono::system_clock::time_point taken;
    std::string exporterVersion;
    std::string biosVersion;  // empty when unknown
    std::string model;        // empty when unknown
    SERVICE_CODE startCode = SC_NOT_INITIALISED;  // of the last start-up attempt
    bool serviceUp = false;                        // startCode == SC_OK
    std::uint64_t startAttempts = 0;
    std::vector<SensorSnapshot> sensors;  // in the library's enumeration order
    std::vector<LedSnapshot> leds;
    std::vector<StateChangeRecord> recentChanges;  // newest last, bounded
};
}

#endif
