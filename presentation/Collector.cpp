/*
 * Start brings up a fresh service, describes its sensors and LEDs once, and publishes the result
 * as one Running object under m_Lock; Stop takes that object away again. SnapshotIfChanged reads
 * the current values under the lock and moves m_Generation on when they differ from the last ones,
 * so a caller that already knows the current generation gets nothing built. The snapshot is put
 * together after the lock is released, from the shared, unchanging description and the scrape's
 * own copy of the reads. Description, reads and the StateChangeLog are matched by index: sensor i
 * is the same sensor in all three.
 */
#include "Collector.h"

#include "MetricsText.h"
#include "TerminalIdentity.h"
#include "UnitFormat.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace qelsp
{
namespace
{
// How long a scrape waits for another's read before it sleeps on the lock.
const auto ShortestSleep = std::chrono::microseconds(50);

struct Unit
{
    std::uint16_t baseUnits;
    SensorKind kind;
};

// A sensor whose code is not listed gets no metric. A kind added here also needs a row in Families
// in MetricsText.cpp, or its values and thresholds are not written.
const Unit Units[] = {
    {5, SensorKind::Voltage},
    {19, SensorKind::Fan},
    {2, SensorKind::Temperature},
};

struct Threshold
{
    ThresholdKind kind;
    // A pointer to member, so that one loop in Describe can pick every threshold out of a
    // CSensorInformation.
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

// Leaves kind untouched when it returns false.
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

Collector::Collector(std::string exporterVersion, std::string biosVersionPath, StateChangeLog::Announce announce)
    : m_ExporterVersion(std::move(exporterVersion)), m_BiosVersionPath(std::move(biosVersionPath)),
      m_Announce(std::move(announce))
{
}

Collector::~Collector()
{
    // Running's members are destroyed in reverse order, the listener before the service that still
    // refers to it, so it has to be unregistered first.
    Stop();
}

SERVICE_CODE Collector::Start()
{
    {
        // Start and Stop share one thread, so m_Running cannot appear between this check and the
        // store at the end.
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Running)
            return SC_OK;
    }
    // Started outside the lock: scrapes keep reporting the last failure meanwhile.
    auto running = std::make_unique<Running>();
    running->service = std::make_unique<CService>();
    auto description = std::make_shared<Description>();
    SERVICE_CODE code = running->service->Initialise();
    if (code == SC_OK)
        code = Describe(*running->service, *description);
    // Read at failed attempts too, because the start record takes the BIOS version either way.
    const std::string biosVersion = ReadBiosVersion(m_BiosVersionPath);
    if (code == SC_OK)
    {
        // Built in the description's order, which lets Read ask the log for sensor i by its index.
        std::vector<ListenedSensor> listened;
        for (const Sensor& sensor : description->sensors)
            listened.push_back(sensor.identity);
        // The description is const from here on, which is what allows scrapes to read it without
        // the lock.
        running->description = std::move(description);
        running->changes = std::make_unique<StateChangeLog>(std::move(listened), m_Announce);
        running->service->RegisterSensorStateListener(running->changes.get());
    }
    else
        running.reset();

    // Start result, generation and service change together. The generation grows after a failure
    // as well, so the next scrape reports the new code although nothing was read.
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Start.Attempt(code, biosVersion);
    ++m_Generation;
    m_Running = std::move(running);
    return code;
}

// A failed enumeration fails the whole start, while one sensor or LED that cannot be described is
// only skipped. Entries keep the order in which the library lists the handles.
SERVICE_CODE Collector::Describe(CService& service, Description& description)
{
    CSensorHandleList sensorHandles;
    SERVICE_CODE code = service.EnumerateSensorHandles(sensorHandles);
    if (code != SC_OK)
        return code;
    for (const unsigned long handle : sensorHandles)
    {
        CSensorInformation information;
        Sensor sensor;
        // A sensor the library cannot describe, or of a unit without a metric, is left out.
        if (service.GetSensorInformation(handle, information) != SC_OK ||
            !KindOfUnit(information.BaseUnits, sensor.identity.kind))
            continue;
        sensor.identity.handle = handle;
        sensor.identity.name = information.Description;
        sensor.identity.unitModifier = information.UnitModifier;
        for (const Threshold& threshold : Thresholds)
        {
            // Scaled with the same modifier as the readings in Build, so thresholds and values can
            // be compared. NoValue means there is no threshold to report.
            const std::int32_t value = information.*threshold.field;
            if (value != NoValue)
                sensor.thresholds.push_back({threshold.kind, ScaledValue(value, information.UnitModifier)});
        }
        sensor.possibleStates = information.PossibleStates;
        description.sensors.push_back(std::move(sensor));
    }

    CLedHandleList ledHandles;
    code = service.EnumerateLedHandles(ledHandles);
    if (code != SC_OK)
        return code;
    for (const unsigned long handle : ledHandles)
    {
        CLedInformation information;
        if (service.GetLedInformation(handle, information) == SC_OK)
            description.leds.push_back({handle, information.Description});
    }
    return SC_OK;
}

std::string Collector::StartFailedLine(SERVICE_CODE code) const
{
    return "service library did not start: " + ServiceCodeLabel(code) + " (" + std::to_string(code) + ")";
}

// `failed` is the code of the earlier failure, or SC_OK when there was none to mention.
std::string Collector::StartedLine(SERVICE_CODE failed) const
{
    return failed == SC_OK ? "service library started" : "service library started; it had failed with " + ServiceCodeLabel(failed);
}

bool Collector::Up() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Running != nullptr;
}

void Collector::Stop()
{
    // Taken out under the lock, which waits for a read under way, but torn down after it is
    // released: unregistering may wait for a listener call, and scrapes should not be held up
    // meanwhile.
    std::unique_ptr<Running> running;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        running = std::move(m_Running);
        m_Start.code = SC_NOT_INITIALISED;
        m_LastReads = Reads();
        ++m_Generation;
    }
    if (!running)
        return;
    // Unregistering waits for a call under way; then nothing refers to the listener.
    running->service->UnregisterSensorStateListener(running->changes.get());
    // The service goes before the log it was given, which is destroyed when `running` leaves
    // scope.
    running->service.reset();
}

// Returns the current generation and fills the snapshot only when that differs from `known`. If
// `known` is 7 and the reads are unchanged, it returns 7 and leaves the snapshot alone; if one
// reading moved, it returns 8 with the snapshot filled. A `known` of 0 always gets a snapshot,
// since the generation starts at 1 and only grows.
std::uint64_t Collector::SnapshotIfChanged(std::uint64_t known, TerminalSnapshot& snapshot)
{
    std::shared_ptr<const Description> description;
    Reads reads;
    std::uint64_t generation = 0;
    {
        // A scrape that finds another one reading takes what that read found, once it ends:
        // it was read while this scrape waited, and concurrent scrapes then do not queue up
        // behind one another's reads of the library. A read from the cache takes microseconds,
        // so the wait for it spins a little before it sleeps on the lock; when the read found
        // the terminal unchanged, the waiting scrape is done without the lock.
        const std::uint64_t readsBefore = m_ReadsDone.load();
        std::unique_lock<std::mutex> lock(m_Lock, std::try_to_lock);
        if (!lock.owns_lock())
        {
            const auto spinUntil = std::chrono::steady_clock::now() + ShortestSleep;
            while (m_ReadsDone.load() == readsBefore && std::chrono::steady_clock::now() < spinUntil)
                std::this_thread::yield();
            if (m_ReadsDone.load() != readsBefore && m_Generation.load() == known)
                return known;
            lock.lock();
        }
        // Checked again under the lock, since another read may have ended while this scrape slept
        // on it. In that case the library is not read a second time and m_LastReads is used below.
        const bool readMeanwhile = m_ReadsDone.load() != readsBefore;
        if (m_Running && !readMeanwhile)
        {
            reads = Read(*m_Running);
            ++m_ReadsDone;
            if (!SameReads(reads, m_LastReads))
            {
                // Copied rather than moved, because Build still needs `reads` and moves the states
                // out of them.
                m_LastReads = reads;
                ++m_Generation;
            }
        }
        generation = m_Generation;
        if (generation == known)
            return generation;
        // Stamped before the check for a service, so a snapshot without one still carries the
        // start result.
        m_Start.Stamp(m_ExporterVersion, snapshot);
        snapshot.serviceUp = m_Running != nullptr;
        if (!m_Running)
            return generation;
        // This reference keeps the description alive if Stop destroys the service while Build is
        // working.
        description = m_Running->description;
        snapshot.recentChanges = m_Running->changes->Recent();
        if (readMeanwhile)
            reads = m_LastReads;
    }
    Build(*description, reads, snapshot);
    return generation;
}

// The std::equal overload with both ends also compares lengths, so lists of different sizes
// differ. Comparing the change counts catches a state that left and came back between two reads.
bool Collector::SameReads(const Reads& a, const Reads& b)
{
    const auto sameSensor = [](const SensorRead& x, const SensorRead& y) {
        return x.ok == y.ok && x.changes == y.changes && x.reading.CurrentReading == y.reading.CurrentReading &&
               x.reading.CurrentState == y.reading.CurrentState;
    };
    const auto sameLed = [](const CLedReading& x, const CLedReading& y) { return x.IsOn == y.IsOn; };
    return std::equal(a.sensors.begin(), a.sensors.end(), b.sensors.begin(), b.sensors.end(), sameSensor) &&
           std::equal(a.leds.begin(), a.leds.end(), b.leds.begin(), b.leds.end(), sameLed) && a.ledsOk == b.ledsOk;
}

// Runs with m_Lock held. Failed reads keep their slot, so that the indexes still match the
// description.
Collector::Reads Collector::Read(Running& running)
{
    const Description& description = *running.description;
    Reads reads;
    reads.sensors.resize(description.sensors.size());
    for (size_t i = 0; i < description.sensors.size(); ++i)
    {
        SensorRead& read = reads.sensors[i];
        read.ok = running.service->ReadSensor(description.sensors[i].identity.handle, read.reading) == SC_OK;
        read.changes = running.changes->Changes(i);
        // Without a reading, the state the last alert brought.
        if (!read.ok)
            read.reading.CurrentState = running.changes->LastState(i);
    }
    reads.leds.resize(description.leds.size());
    reads.ledsOk.resize(description.leds.size());
    for (size_t i = 0; i < description.leds.size(); ++i)
        reads.ledsOk[i] = running.service->ReadLed(description.leds[i].handle, reads.leds[i]) == SC_OK;
    return reads;
}

// Runs without the lock and touches only its arguments. It uses up `reads` by moving the states
// out, so it must be given a private copy and not m_LastReads.
void Collector::Build(const Description& description, Reads& reads, TerminalSnapshot& snapshot)
{
    snapshot.sensors.resize(description.sensors.size());
    for (size_t i = 0; i < description.sensors.size(); ++i)
    {
        const Sensor& sensor = description.sensors[i];
        SensorSnapshot& out = snapshot.sensors[i];
        out.handle = sensor.identity.handle;
        out.name = sensor.identity.name;
        out.kind = sensor.identity.kind;
        out.thresholds = sensor.thresholds;
        out.possibleStates = sensor.possibleStates;
        out.stateChanges = reads.sensors[i].changes;
        out.readOk = reads.sensors[i].ok;
        if (out.readOk)
            out.value = ScaledValue(reads.sensors[i].reading.CurrentReading, sensor.identity.unitModifier);
        out.state = std::move(reads.sensors[i].reading.CurrentState);
    }
    snapshot.leds.resize(description.leds.size());
    for (size_t i = 0; i < description.leds.size(); ++i)
    {
        LedSnapshot& out = snapshot.leds[i];
        out.handle = description.leds[i].handle;
        out.name = description.leds[i].name;
        out.readOk = reads.ledsOk[i];
        // An LED that could not be read counts as not lit; readOk tells the two cases apart.
        out.lit = out.readOk && reads.leds[i].IsOn;
    }
}
}
