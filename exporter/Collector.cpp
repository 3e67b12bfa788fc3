/*
 * Starts the service library, describes the sensors and LEDs it finds, and takes snapshots of them
 * on demand. Start builds a complete Running set without holding m_Lock and publishes it under the
 * lock once the library has started and both enumerations have worked. Snapshot then reads the
 * current values and copies names, thresholds and possible states from that set. Stop takes the
 * set out under the lock and dismantles it afterwards, the listener before the service.
 */
#include "Collector.h"

#include "TerminalIdentity.h"

#include <utility>

namespace qelsp
{
namespace
{
// The library's "no value" in a numeric field of a sensor description.
const std::int32_t NoValue = INT32_MIN;

// Maps a base unit number of the library to a kind of metric.
struct Unit
{
    std::uint16_t baseUnits;
    SensorKind kind;
};

// A new kind needs a row in Families and a case in SensorKindLabel (MetricsText.cpp) too, or its
// readings do not appear.
const Unit Units[] = {
    {5, SensorKind::Voltage},
    {19, SensorKind::Fan},
    {2, SensorKind::Temperature},
};

// Names the field of CSensorInformation behind each threshold kind, so that Describe handles all
// of them in one loop.
struct Threshold
{
    ThresholdKind kind;
    std::int32_t CSensorInformation::*field;
};

const Threshold Thresholds[] = {
    {ThresholdKind::LowerNonCritical, &CSensorInformation::LowerThresholdNonCritical},
    {ThresholdKind::UpperNonCritical, &CSensorInformation::UpperThresholdNonCritical},
    {ThresholdKind::LowerCritical, &CSensorInformation::LowerThresholdCritical},
    {ThresholdKind::UpperCritical, &CSensorInformation::UpperThresholdCritical},
    {ThresholdKind::LowerFatal, &CSensorInformation::LowerThresholdFatal},
    {ThresholdKind::UpperFatal, &CSensorInformation::UpperThresholdFatal},
};

// Leaves kind untouched when it returns false; Describe then skips the sensor.
bool KindOfUnit(std::uint16_t baseUnits, SensorKind& kind)
{
    for (const Unit& unit : Units)
        if (unit.baseUnits == baseUnits)
        {
            kind = unit.kind;
            return true;
        }
    return false;
}
}

Collector::Collector(std::string exporterVersion, std::string biosVersionPath)
    : m_ExporterVersion(std::move(exporterVersion)), m_BiosVersionPath(std::move(biosVersionPath))
{
}

Collector::~Collector()
{
    Stop();
}

// The check and the publication take the lock separately, which relies on a single calling thread:
// two could both pass the check, and the later set would replace the earlier. A call while running
// counts no attempt.
SERVICE_CODE Collector::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Running)
            return SC_OK;
    }
    // Started outside the lock: scrapes keep reporting the last failure meanwhile.
    auto running = std::make_unique<Running>();
    running->service = std::make_unique<CService>();
    SERVICE_CODE code = running->service->Initialise();
    if (code == SC_OK)
        code = Describe(*running);
    // Read at failed attempts too, so that snapshots carry it while the service is down.
    const std::string biosVersion = ReadBiosVersion(m_BiosVersionPath);
    if (code == SC_OK)
    {
        // Same order as running->sensors: ReadSensors asks the log for a sensor by its index
        // there.
        std::vector<ListenedSensor> listened;
        for (const Sensor& sensor : running->sensors)
            listened.push_back(sensor.identity);
        running->changes = std::make_unique<StateChangeLog>(std::move(listened));
        running->service->RegisterSensorStateListener(running->changes.get());
    }
    else
        running.reset();

    std::lock_guard<std::mutex> lock(m_Lock);
    ++m_StartAttempts;
    m_StartCode = code;
    m_BiosVersion = biosVersion;
    m_Model = ModelOfBiosVersion(biosVersion);
    // Null after a failure, which Up and Snapshot report as down.
    m_Running = std::move(running);
    return code;
}

// A failed enumeration fails the whole start; a single LED that gives no information is only left
// out.
SERVICE_CODE Collector::Describe(Running& running)
{
    CSensorHandleList sensorHandles;
    SERVICE_CODE code = running.service->EnumerateSensorHandles(sensorHandles);
    if (code != SC_OK)
        return code;
    for (const unsigned long handle : sensorHandles)
    {
        CSensorInformation information;
        Sensor sensor;
        // A sensor the library cannot describe, or of a unit without a metric, is left out.
        if (running.service->GetSensorInformation(handle, information) != SC_OK ||
            !KindOfUnit(information.BaseUnits, sensor.identity.kind))
            continue;
        sensor.identity.handle = handle;
        sensor.identity.name = information.Description;
        sensor.identity.unitModifier = information.UnitModifier;
        for (const Threshold& threshold : Thresholds)
        {
            const std::int32_t value = information.*threshold.field;
            // Compared before scaling, since a scaled value would no longer match the marker.
            if (value != NoValue)
                sensor.thresholds.push_back({threshold.kind, ScaledReading(value, information.UnitModifier)});
        }
        sensor.possibleStates = information.PossibleStates;
        running.sensors.push_back(std::move(sensor));
    }

    CLedHandleList ledHandles;
    code = running.service->EnumerateLedHandles(ledHandles);
    if (code != SC_OK)
        return code;
    for (const unsigned long handle : ledHandles)
    {
        CLedInformation information;
        if (running.service->GetLedInformation(handle, information) == SC_OK)
            running.leds.push_back({handle, information.Description});
    }
    return SC_OK;
}

bool Collector::Up() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Running != nullptr;
}

void Collector::Stop()
{
    std::unique_ptr<Running> running;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Waits for a scrape under way; later scrapes find no service.
        running = std::move(m_Running);
        m_StartCode = SC_NOT_INITIALISED;
    }
    if (!running)
        return;
    // Unregistering waits for a call under way; then nothing refers to the listener.
    running->service->UnregisterSensorStateListener(running->changes.get());
    // Destroyed explicitly, because Running's members go in reverse order and the change log would
    // otherwise go before the service.
    running->service.reset();
}

TerminalSnapshot Collector::Snapshot()
{
    TerminalSnapshot snapshot;
    // Set before waiting for the lock, so it can be earlier than the reads.
    snapshot.taken = std::chrono::system_clock::now();
    snapshot.exporterVersion = m_ExporterVersion;
    std::lock_guard<std::mutex> lock(m_Lock);
    snapshot.biosVersion = m_BiosVersion;
    snapshot.model = m_Model;
    snapshot.startCode = m_StartCode;
    snapshot.startAttempts = m_StartAttempts;
    snapshot.serviceUp = m_Running != nullptr;
    if (m_Running)
    {
        ReadSensors(*m_Running, snapshot);
        ReadLeds(*m_Running, snapshot);
        snapshot.recentChanges = m_Running->changes->Recent();
    }
    return snapshot;
}

// Called with m_Lock held. A sensor whose read fails stays in the snapshot, with readOk false and
// the last state the log knows.
void Collector::ReadSensors(Running& running, TerminalSnapshot& snapshot)
{
    for (size_t i = 0; i < running.sensors.size(); ++i)
    {
        const Sensor& sensor = running.sensors[i];
        SensorSnapshot out;
        out.handle = sensor.identity.handle;
        out.name = sensor.identity.name;
        out.kind = sensor.identity.kind;
        out.thresholds = sensor.thresholds;
        out.possibleStates = sensor.possibleStates;
        out.stateChanges = running.changes->Changes(i);
        CSensorReading reading;
        out.readOk = running.service->ReadSensor(sensor.identity.handle, reading) == SC_OK;
        if (out.readOk)
        {
            out.value = ScaledReading(reading.CurrentReading, sensor.identity.unitModifier);
            out.state = reading.CurrentState;
        }
        else
            out.state = running.changes->LastState(i);
        snapshot.sensors.push_back(std::move(out));
    }
}

void Collector::ReadLeds(Running& running, TerminalSnapshot& snapshot)
{
    for (const Led& led : running.leds)
    {
        LedSnapshot out;
        out.handle = led.handle;
        out.name = led.name;
        CLedReading reading;
        out.readOk = running.service->ReadLed(led.handle, reading) == SC_OK;
        // An unreadable LED counts as unlit; readOk tells the two apart.
        out.lit = out.readOk && reading.IsOn;
        snapshot.leds.push_back(out);
    }
}
}
