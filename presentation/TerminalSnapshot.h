#ifndef QELSP_PRESENTATION_TERMINALSNAPSHOT_H
#define QELSP_PRESENTATION_TERMINALSNAPSHOT_H
// What one look at a terminal found: the values the metrics and the status page are made from.
// A snapshot is a plain value, copied out under the collector's lock, so rendering needs no lock.

#include <qelservice/Service.h>

#include <chrono>
#include <cstdint>
#include <optional>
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

// Why the last read through an object manager failed.
struct SourceError
{
    std::string kind;       // "setup", "transport", "http", "cim" or "document"
    long code = 0;          // the libcurl code, HTTP status or CIM status; 0 for setup and document
    std::string className;  // the class whose instances were being read
    std::string text;       // for a person: the log and the status page
};

// What the alert listener did with the indications an object manager delivered.
struct IndicationCounts
{
    std::uint64_t lost = 0;       // numbered by the object manager but never delivered
    std::uint64_t replayed = 0;   // delivered again: taken once
    std::uint64_t outOfTime = 0;  // refused: IndicationTime too far from this machine's clock
};

struct TerminalSnapshot
{
    std::chrono::system_clock::time_point taken;
    std::string exporterVersion;
    std::string biosVersion;  // empty when unknown
    std::string model;        // empty when unknown
    std::string source = "device";  // what was read: "device" (the library) or "cim" (an object manager)
    // Of the last start-up attempt. Through an object manager, every read is an attempt until
    // one succeeds; SC_OK from then on.
    SERVICE_CODE startCode = SC_NOT_INITIALISED;
    // Device: startCode == SC_OK. Through an object manager: its last answer came.
    bool serviceUp = false;
    std::optional<SourceError> sourceError;  // while reads through an object manager fail
    std::uint64_t startAttempts = 0;
    std::vector<SensorSnapshot> sensors;  // in the library's enumeration order
    std::vector<LedSnapshot> leds;
    std::vector<StateChangeRecord> recentChanges;  // newest last, bounded
    std::optional<IndicationCounts> indications;  // through an object manager, with its alerts
};
}

#endif
