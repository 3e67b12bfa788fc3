/*
 * Turns enumerations of sensors and LEDs through a CIM object manager into snapshots numbered by a
 * generation, and alerts into state changes of those sensors. A snapshot request starts a read or
 * waits for the one under way; its outcome is then taken in under m_Lock, and the generation grows
 * if anything shown differs. Alerts arrive on other threads and are matched by instance name
 * against lists that the last successful read left under m_AlertLock. The changes they record show
 * in the counts of the next successful read. Where both locks are needed, m_Lock is taken first.
 */
#include "CimCollector.h"

#include "CimFailure.h"
#include "DateTimeText.h"
#include "TerminalIdentity.h"
#include "TextRepair.h"
#include "UnitFormat.h"
#include "ZebClasses.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <utility>

namespace qelsp
{
namespace
{

long MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    // The cast drops fractions, and a deadline that has passed gives a negative number: 0.6 ms
    // left becomes 0 and 40 ms too late becomes -40, and both are raised to 1.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // At least one: zero would mean no timeout to libcurl.
    return std::max<long>(1, static_cast<long>(left));
}

SourceError ErrorOf(const cimxml::CimFailure& failure, const char* className)
{
    return {cimxml::CimFailureKindName(failure.kind), failure.code, className, failure.Describe()};
}

// The same failure for the log: what failed and its code; the text may name a changing detail
// (a time taken, an address).
bool SameFailure(const std::optional<SourceError>& a, const std::optional<SourceError>& b)
{
    // Two successes are the same, a success and a failure are not; past this line both hold a
    // value.
    if (!a || !b)
        return !a && !b;
    return a->kind == b->kind && a->code == b->code && a->className == b->className;
}

bool SameError(const std::optional<SourceError>& a, const std::optional<SourceError>& b)
{
    // Once SameFailure holds, b has a value whenever a has one, so its text can be read. The text
    // counts here because the snapshot carries it, though the log ignores its changes.
    return SameFailure(a, b) && (!a || a->text == b->text);
}

// Decides whether a sensor makes a new generation: a change in a field that is not compared here
// does not reach a caller by itself. As stateChanges is compared, an alert makes the next
// successful read count as changed even if all the readings stayed the same.
bool SameSensor(const SensorSnapshot& a, const SensorSnapshot& b)
{
    const auto sameThreshold = [](const ThresholdValue& x, const ThresholdValue& y) {
        return x.kind == y.kind && x.value == y.value;
    };
    return a.handle == b.handle && a.name == b.name && a.kind == b.kind && a.readOk == b.readOk && a.value == b.value &&
           std::equal(a.thresholds.begin(), a.thresholds.end(), b.thresholds.begin(), b.thresholds.end(), sameThreshold) &&
           a.possibleStates == b.possibleStates && a.state == b.state && a.stateChanges == b.stateChanges;
}

bool SameLed(const LedSnapshot& a, const LedSnapshot& b)
{
    return a.handle == b.handle && a.name == b.name && a.readOk == b.readOk && a.lit == b.lit;
}

// Order matters: alerts are recorded by position in the list, so the same sensors in another order
// count as other sensors.
bool SameIdentities(const std::vector<ListenedSensor>& a, const std::vector<ListenedSensor>& b)
{
    const auto same = [](const ListenedSensor& x, const ListenedSensor& y) {
        return x.handle == y.handle && x.name == y.name && x.kind == y.kind && x.unitModifier == y.unitModifier;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}
}

// The later members are built from m_Settings and m_Log, not from the parameters, which have been
// moved from by then; this relies on the order in which the class declares them.
CimCollector::CimCollector(Settings settings, Log log)
    : m_Settings(std::move(settings)), m_Log(std::move(log)), m_UnknownSensors("alerts", m_Log),
      m_Client(m_Settings.client)
{
}

CimCollector::~CimCollector()
{
    // Ends the listener while the locks and lists its alerts use still exist.
    Stop();
}

SERVICE_CODE CimCollector::Start()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_Start.code != SC_OK)
        ReadOrAwait(lock);
    return m_Start.code;
}

std::string CimCollector::StartFailedLine(SERVICE_CODE) const
{
    return "";
}

std::string CimCollector::StartedLine(SERVICE_CODE) const
{
    return "";
}

void CimCollector::Stop()
{
    std::unique_ptr<CimAlertListener> alerts;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Taken away under the lock, so that a read that ends later finds no listener to ask for
        // counts or to wake. A second call finds none and does nothing.
        alerts = std::move(m_Alerts);
    }
    // Outside the lock: an alert under way may need it to read, and is waited for.
    alerts.reset();
}

void CimCollector::Listen(std::unique_ptr<CimAlertListener> alerts)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Alerts = std::move(alerts);
}

std::uint64_t CimCollector::SnapshotIfChanged(std::uint64_t known, TerminalSnapshot& snapshot)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // Every call reads or waits for a read; the known generation only decides whether the snapshot
    // is filled. A first call with 0 finds the generation raised from 1 to 2 and gets 2; passing 2
    // next time leaves the snapshot untouched if that read found nothing new.
    ReadOrAwait(lock);
    if (m_Generation == known)
        return known;
    m_Start.Stamp(m_Settings.exporterVersion, snapshot);
    snapshot.source = "cim";
    // m_Last is set by now, since the first read to end stores its outcome whatever it was.
    snapshot.sourceError = m_Last->error;
    snapshot.serviceUp = !m_Last->error;
    snapshot.indications = m_Last->indications;
    if (snapshot.serviceUp)
    {
        snapshot.sensors = m_Last->reading.sensors;
        snapshot.leds = m_Last->reading.leds;
        // A last outcome without an error means that Count has run, so m_Changes is not null here.
        std::lock_guard<std::mutex> alertLock(m_AlertLock);
        snapshot.recentChanges = m_Changes->Recent();
    }
    return m_Generation;
}

CimCollector::Outcome CimCollector::ReadInstances()
{
    Outcome outcome;
    // One deadline covers both enumerations: with a timeout of 5000 ms, sensors that take 3000 ms
    // leave the LEDs about 2000 ms. If the sensors fail, the LEDs are not asked for and the
    // sensors' error stands.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_Settings.client.timeoutMs);
    std::vector<cimxml::CimInstance> sensors, leds;
    if (Enumerate(cimxml::ZebClasses::kSensor, CimReading::SensorProperties(), cimxml::ZebClasses::SensorRequirements(),
                  deadline, sensors, outcome) &&
        Enumerate(cimxml::ZebClasses::kLed, CimReading::LedProperties(), cimxml::ZebClasses::LedRequirements(), deadline,
                  leds, outcome))
    {
        SourceError refused;
        // Instances that arrived can still be refused as a reading; the whole read then counts as
        // failed, with no partial result.
        if (std::optional<CimReading> reading = CimReading::FromInstances(sensors, leds, refused))
            outcome.reading = std::move(*reading);
        else
            outcome.error = refused;
    }
    return outcome;
}

bool CimCollector::Enumerate(const char* className, const std::vector<std::string>& properties,
                             const std::vector<cimxml::PropertyRequirement>& required,
                             Clock::time_point deadline, std::vector<cimxml::CimInstance>& instances, Outcome& outcome)
{
    try
    {
        cimxml::CimResult result =
            m_Client.Call(m_Requests.EnumerateInstances(m_Settings.nameSpace, className, properties), required, MillisecondsLeft(deadline));
        if (!result.Ok())
        {
            outcome.error = ErrorOf(*result.failure, className);
            return false;
        }
        instances = std::move(result.instances);
        return true;
    }
    catch (const std::invalid_argument& error)
    {
        // The request builder refuses a namespace no request can carry.
        outcome.error = SourceError{"setup", 0, className, error.what()};
        return false;
    }
}

// A caller that finds a read under way takes what that read finds once it ends: it was read
// while the caller waited, so none waits for more than the one read, at most the timeout.
// Otherwise it reads, the lock released while it waits for the object manager.
void CimCollector::ReadOrAwait(std::unique_lock<std::mutex>& lock)
{
    if (m_Reading)
    {
        const std::uint64_t readsBefore = m_ReadsDone;
        // Waits for the counter, not for m_Reading to clear: another caller may start a new read
        // before this one wakes. If the counter was 7, it goes on at 8 even though m_Reading is
        // true again.
        m_ReadEnded.wait(lock, [&] { return m_ReadsDone != readsBefore; });
        return;
    }
    // Set before the lock is released, so that later callers wait and the client has a single
    // user. The start-up result cannot change meanwhile, as only the read under way updates it.
    m_Reading = true;
    const bool starting = m_Start.code != SC_OK;
    lock.unlock();
    Outcome outcome = ReadInstances();
    // As the device source reads it at each start-up attempt.
    const std::string biosVersion = starting ? ReadBiosVersion(m_Settings.biosVersionPath) : std::string();
    lock.lock();
    // The outcome is stored before the read is marked as ended, all under the lock, so whoever
    // wakes finds it complete.
    Take(std::move(outcome), starting, biosVersion);
    m_Reading = false;
    ++m_ReadsDone;
    m_ReadEnded.notify_all();
}

// What a read found, under m_Lock: the start-up result, the counts, the log, the generation.
void CimCollector::Take(Outcome outcome, bool starting, const std::string& biosVersion)
{
    // Both flags must be worked out first: the outcome is moved from below, and m_Last is
    // replaced.
    const bool answered = !outcome.error;
    const bool answeredAgain = answered && (!m_Last || m_Last->error);
    bool changed = false;
    if (starting)
    {
        // A failed attempt passes the present code on, and each attempt raises the generation,
        // even one that fails just as the last did.
        m_Start.Attempt(answered ? SC_OK : m_Start.code, biosVersion);
        changed = true;
    }
    // Fills in the state change counts, so it must come before the outcomes are compared.
    if (answered)
        Count(outcome);
    if (m_Alerts)
        outcome.indications = m_Alerts->Counts();
    // Must run while m_Last is still the previous outcome, from which it tells a recovery from one
    // more success.
    LogChange(outcome);
    if (!m_Last || !SameOutcome(outcome, *m_Last))
    {
        m_Last = std::move(outcome);
        changed = true;
    }
    if (changed)
        ++m_Generation;
    if (answeredAgain && m_Alerts)
        m_Alerts->CheckNow();
}

// The state changes counted for each sensor read; a reading of other sensors than the last
// one's starts a new count.
void CimCollector::Count(Outcome& outcome)
{
    CimReading& reading = outcome.reading;
    std::lock_guard<std::mutex> lock(m_AlertLock);
    if (!m_Changes || !SameIdentities(reading.identities, m_Identities))
    {
        if (m_Changes)
            m_Log("the object manager lists other sensors than before: their state changes are counted anew");
        m_Identities = reading.identities;
        // A new log replaces the old one instead of clearing it: an alert under way may still hold
        // the old one with an index into the old list, and records there without touching the new
        // counts.
        m_Changes = std::make_shared<StateChangeLog>(m_Identities, m_Settings.announce);
    }
    // Renewed at every successful read, also when the sensors are the same. FindSensor uses one
    // position in the names, identities and values, so the three must be replaced together under
    // this lock.
    m_InstanceNames = reading.instanceNames;
    m_LastValues.clear();
    for (size_t i = 0; i < reading.sensors.size(); ++i)
    {
        reading.sensors[i].stateChanges = m_Changes->Changes(i);
        m_LastValues.push_back(reading.sensors[i].value);
    }
}

// Called at every read; the log line is written only when a failure begins or ends.
void CimCollector::LogChange(const Outcome& outcome)
{
    const auto where = [&] { return "the object manager at " + m_Client.Url() + " (" + m_Settings.nameSpace + ")"; };
    if (outcome.error)
    {
        // Only a failure of another kind, code or class than the one logged last gets a line. Two
        // like failures followed by two successes write two lines: the first failure and the first
        // success.
        if (!SameFailure(outcome.error, m_LoggedFailure))
            m_Log("cannot read through " + where() + ": " + outcome.error->text + " (reading " + outcome.error->className +
                  "); its metrics show the failure until it answers");
        m_LoggedFailure = outcome.error;
        return;
    }
    if (m_Last && !m_Last->error)
        return;
    const std::string found = std::to_string(outcome.reading.sensors.size()) + " sensors and " +
                              std::to_string(outcome.reading.leds.size()) + " LEDs";
    // A remembered failure makes this a recovery; without one it is the first successful read.
    m_Log(m_LoggedFailure ? "reading through " + where() + " again: " + found : "reading through " + where() + ": " + found);
    m_LoggedFailure.reset();
}

bool CimCollector::SameOutcome(const Outcome& a, const Outcome& b)
{
    const auto sameCounts = [](const IndicationCounts& x, const IndicationCounts& y) {
        return x.lost == y.lost && x.replayed == y.replayed && x.outOfTime == y.outOfTime;
    };
    if (a.indications.has_value() != b.indications.has_value() ||
        (a.indications && !sameCounts(*a.indications, *b.indications)))
        return false;
    // Identities and instance names are not compared, so a change in those alone updates the
    // matching of alerts but not the generation.
    return SameError(a.error, b.error) &&
           std::equal(a.reading.sensors.begin(), a.reading.sensors.end(), b.reading.sensors.begin(),
                      b.reading.sensors.end(), SameSensor) &&
           std::equal(a.reading.leds.begin(), a.reading.leds.end(), b.reading.leds.begin(), b.reading.leds.end(), SameLed);
}

std::optional<CimCollector::AlertTarget> CimCollector::FindSensor(const std::string& instanceName) const
{
    std::lock_guard<std::mutex> lock(m_AlertLock);
    const auto found = std::find(m_InstanceNames.begin(), m_InstanceNames.end(), instanceName);
    if (found == m_InstanceNames.end())
        return std::nullopt;
    const auto index = static_cast<size_t>(found - m_InstanceNames.begin());
    // The log, index, modifier and value are copied under one lock, so they belong together and
    // stay usable after a later read replaces the lists.
    return AlertTarget{m_Changes, index, m_Identities[index].unitModifier, m_LastValues[index]};
}

bool CimCollector::SensorsKnown() const
{
    std::lock_guard<std::mutex> lock(m_AlertLock);
    return m_Changes != nullptr;
}

void CimCollector::Alert(const cimxml::CimInstance& alert)
{
    const cimxml::CimProperty* name = alert.Find("Name");
    const cimxml::CimProperty* state = alert.Find("CurrentState");
    const cimxml::CimProperty* time = alert.Find("IndicationTime");
    if (!name || !state || !time)
        return;  // the listener passes only alerts that carry all three
    std::optional<AlertTarget> target = FindSensor(name->value);
    // Only an alert that comes before any successful read causes one, and may wait for it as long
    // as the client's timeout. Later, an unknown name is ignored without asking the object
    // manager.
    if (!target && !SensorsKnown())
    {
        // An alert before any read succeeded: read now, to know the sensors.
        {
            std::unique_lock<std::mutex> lock(m_Lock);
            ReadOrAwait(lock);
        }
        target = FindSensor(name->value);
    }
    if (!target)
    {
        m_UnknownSensors.Event("alert for " + QuotedExcerpt(name->value, 80) +
                               " ignored: the object manager lists no such sensor");
        return;
    }
    // The last reading stands if CurrentReading is absent, not an integer or outside 32 bits:
    // 3000000000 is above 2147483647, so it is not narrowed to a wrong number.
    double value = target->lastValue;
    if (const cimxml::CimProperty* reading = alert.Find("CurrentReading"))
        if (const std::optional<std::int64_t> raw = reading->AsInteger();
            raw && *raw >= std::numeric_limits<std::int32_t>::min() && *raw <= std::numeric_limits<std::int32_t>::max())
            value = ScaledValue(static_cast<std::int32_t>(*raw), target->unitModifier);
    // A time that cannot be parsed is replaced by the present one, so the change is still counted.
    // Neither of the collector's locks is held here.
    target->changes->Record(target->index, state->value, value,
                            qel::DateTimeText::TimePoint(time->value).value_or(std::chrono::system_clock::now()));
}
}
