#ifndef QELSP_PRESENTATION_COLLECTOR_H
#define QELSP_PRESENTATION_COLLECTOR_H

#include "StateChangeLog.h"
#include "TerminalSnapshot.h"
#include "TerminalSource.h"

#include <qelservice/Service.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qelsp
{
// The exporter's one use of the service library: starts a CService (a fresh one at every
// attempt until one starts), listens to its state changes, and takes snapshots of the terminal.
// Start and Stop are called by one thread; Snapshot by any number at once.
class Collector : public TerminalSource
{
public:
    // `announce` is told of each state change the library reports (none: nobody is).
    Collector(std::string exporterVersion, std::string biosVersionPath, StateChangeLog::Announce announce = {});
    ~Collector() override;

    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // One start-up attempt with a fresh CService, unless one is already running; its result.
    SERVICE_CODE Start() override;
    std::string StartFailedLine(SERVICE_CODE code) const override;
    std::string StartedLine(SERVICE_CODE failed) const override;
    bool Up() const;
    // Unregisters the listener and destroys the service; the collector then reports the failure
    // SC_NOT_INITIALISED until the next Start.
    void Stop() override;

    // Reads every sensor and LED through the library (one scrape at a time reaches it); what
    // was read counts as changed when readings, states, counts or the start-up result differ.
    std::uint64_t SnapshotIfChanged(std::uint64_t known, TerminalSnapshot& snapshot) override;

private:
    struct Sensor
    {
        ListenedSensor identity;
        std::vector<ThresholdValue> thresholds;
        std::vector<std::string> possibleStates;
    };
    struct Led
    {
        unsigned long handle = 0;
        std::string name;
    };
    // What the started library describes; fixed from then on, and shared with the scrapes that
    // build their snapshots from it outside the lock.
    struct Description
    {
        std::vector<Sensor> sensors;
        std::vector<Led> leds;
    };
    // What a started service holds; replaced whole, so that a snapshot sees one consistent set.
    struct Running
    {
        std::unique_ptr<CService> service;
        std::shared_ptr<const Description> description;
        std::unique_ptr<StateChangeLog> changes;
    };
    // What one scrape reads under the lock; the rest of its snapshot is built after.
    struct SensorRead
    {
        bool ok = false;
        CSensorReading reading;
        std::uint64_t changes = 0;
    };
    struct Reads
    {
        std::vector<SensorRead> sensors;
        std::vector<CLedReading> leds;
        std::vector<bool> ledsOk;
    };
    static bool SameReads(const Reads& a, const Reads& b);

    static SERVICE_CODE Describe(CService& service, Description& description);
    static Reads Read(Running& running);
    static void Build(const Description& description, Reads& reads, TerminalSnapshot& snapshot);

    const std::string m_ExporterVersion;
    const std::string m_BiosVersionPath;
    const StateChangeLog::Announce m_Announce;

    // m_Lock guards every member below and serialises the scrapes' reads of the library.
    mutable std::mutex m_Lock;
    std::unique_ptr<Running> m_Running;
    StartRecord m_Start;
    Reads m_LastReads;  // what the last snapshot read
    // Written under m_Lock, read without it by a scrape waiting for another's read: the
    // generation changes with m_LastReads or the start-up result, and is stored before the
    // count of completed reads grows.
    std::atomic<std::uint64_t> m_Generation{1};
    std::atomic<std::uint64_t> m_ReadsDone{0};
};
}

#endif
