#ifndef QELSP_EXPORTER_CIMCOLLECTOR_H
#define QELSP_EXPORTER_CIMCOLLECTOR_H

#include "CimAlertListener.h"
#include "CimClient.h"
#include "CimInstance.h"
#include "CimReading.h"
#include "RateLimitedLog.h"
#include "RequestBuilder.h"
#include "StateChangeLog.h"
#include "TerminalSource.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qelsp
{
// Reads the terminal through a CIM object manager that runs the provider: each read enumerates
// its sensors and LEDs, within the client's timeout for both together. One read at a time uses
// the client; a scrape that finds another one reading takes what that read finds. Every read
// counts as a start-up attempt until one succeeds; from then on the start-up result is SC_OK and
// a failed read shows as the source's error. Alerts that the object manager delivers to the
// listener are counted as state changes of the sensors they name.
class CimCollector : public TerminalSource
{
public:
    struct Settings
    {
        cimxml::CimClientOptions client;  // timeoutMs bounds a whole read
        std::string nameSpace = "root/cimv2";
        std::string exporterVersion;
        std::string biosVersionPath;
        StateChangeLog::Announce announce;  // told of each state change an alert brings; may be empty
    };
    using Log = std::function<void(const std::string& line)>;

    CimCollector(Settings settings, Log log);
    ~CimCollector() override;

    CimCollector(const CimCollector&) = delete;
    CimCollector& operator=(const CimCollector&) = delete;

    // One read, unless one has succeeded already.
    SERVICE_CODE Start() override;
    // Empty: every read logs what changed itself (a failure once, the recovery once).
    std::string StartFailedLine(SERVICE_CODE code) const override;
    std::string StartedLine(SERVICE_CODE failed) const override;
    void Stop() override;
    std::uint64_t SnapshotIfChanged(std::uint64_t known, TerminalSnapshot& snapshot) override;

    // Takes the listener whose alerts reach Alert(): told to check its subscription at once
    // whenever a read succeeds after one that failed (or after none had succeeded), and stopped,
    // its subscription removed, by Stop(). Given before the first read.
    void Listen(std::unique_ptr<CimAlertListener> alerts);

    // An alert (an instance meeting ZebClasses::AlertRequirements()): a change of the sensor its
    // Name names, at its IndicationTime, with its CurrentReading if it carries one (else the
    // sensor's last reading). An alert for no sensor the object manager lists is ignored, and
    // logged at most once a minute. Any thread, several at once.
    void Alert(const cimxml::CimInstance& alert);

private:
    // What one read found: the reading, or why there is none.
    struct Outcome
    {
        std::optional<SourceError> error;
        CimReading reading;
        std::optional<IndicationCounts> indications;  // with an alert listener, as it ended
    };
    static bool SameOutcome(const Outcome& a, const Outcome& b);

    using Clock = std::chrono::steady_clock;
    Outcome ReadInstances();
    // One enumeration, within the read's deadline; false, with the failure in the outcome, when
    // it gave no answer.
    // Asks for the properties given alone, and reads those.
    bool Enumerate(const char* className, const std::vector<std::string>& properties,
                   const std::vector<cimxml::PropertyRequirement>& required,
                   Clock::time_point deadline, std::vector<cimxml::CimInstance>& instances, Outcome& outcome);
    void ReadOrAwait(std::unique_lock<std::mutex>& lock);
    void Take(Outcome outcome, bool starting, const std::string& biosVersion);
    void LogChange(const Outcome& outcome);
    void Count(Outcome& outcome);
    // The sensor an alert's Name names, as the last read that succeeded lists it.
    struct AlertTarget
    {
        std::shared_ptr<StateChangeLog> changes;
        size_t index = 0;  // in changes' list of sensors
        std::int32_t unitModifier = 0;
        double lastValue = 0;
    };
    std::optional<AlertTarget> FindSensor(const std::string& instanceName) const;
    bool SensorsKnown() const;

    const Settings m_Settings;
    const Log m_Log;
    RateLimitedLog m_UnknownSensors;  // a peer of the object manager's user may name any

    // The read under way's alone (the one that set m_Reading), used without a lock.
    cimxml::CimClient m_Client;
    cimxml::RequestBuilder m_Requests;

    // m_Lock guards every member below up to m_AlertLock; it is not held while a read waits for
    // the object manager.
    std::mutex m_Lock;
    std::condition_variable m_ReadEnded;  // m_ReadsDone grew
    bool m_Reading = false;               // a read is under way
    std::uint64_t m_ReadsDone = 0;
    std::unique_ptr<CimAlertListener> m_Alerts;  // none: alerts are not listened to
    StartRecord m_Start;
    std::optional<Outcome> m_Last;                // what the last read found; none before the first
    std::optional<SourceError> m_LoggedFailure;   // the failure the log told of last
    std::uint64_t m_Generation = 1;               // changes with m_Last or the start-up result

    // m_AlertLock guards the sensors that alerts are matched against: those of the last read
    // that succeeded. Taken under m_Lock by reads, alone by alerts.
    mutable std::mutex m_AlertLock;
    std::vector<ListenedSensor> m_Identities;
    std::vector<std::string> m_InstanceNames;
    std::vector<double> m_LastValues;
    std::shared_ptr<StateChangeLog> m_Changes;  // null until a read succeeds
};
}

#endif
