#ifndef QELSP_EXPORTER_COLLECTOR_H
#define QELSP_EXPORTER_COLLECTOR_H

#include "StateChangeLog.h"
#include "TerminalSnapshot.h"

#include <qelservice/Service.h>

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
class Collector
{
public:
    Collector(std::string exporterVersion, std::string biosVersionPath);
    ~Collector();

    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // One start-up attempt with a fresh CService, unless one is already running; its result.
    SERVICE_CODE Start();
    bool Up() const;
    // Unregisters the listener and destroys the service; the collector then reports the failure
    // SC_NOT_INITIALISED until the next Start.
    void Stop();

    // Reads every sensor and LED through the library (one scrape at a time reaches it).
    TerminalSnapshot Snapshot();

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
    // What a started service holds; replaced whole, so that a snapshot sees one consistent set.
    struct Running
    {
        std::unique_ptr<CService> service;
        std::vector<Sensor> sensors;
        std::vector<Led> leds;
        std::unique_ptr<StateChangeLog> changes;
    };

    static SERVICE_CODE Describe(Running& running);
    void ReadSensors(Running& running, TerminalSnapshot& snapshot);
    void ReadLeds(Running& running, TerminalSnapshot& snapshot);

    const std::string m_ExporterVersion;
    const std::string m_BiosVersionPath;

    // m_Lock guards every member below and serialises the scrapes' reads of the library.
    mutable std::mutex m_Lock;
    std::unique_ptr<Running> m_Running;
    SERVICE_CODE m_StartCode = SC_NOT_INITIALISED;
    std::uint64_t m_StartAttempts = 0;
    std::string m_BiosVersion;
    std::string m_Model;
};
}

#endif
