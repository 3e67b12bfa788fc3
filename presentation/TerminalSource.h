#ifndef QELSP_PRESENTATION_TERMINALSOURCE_H
#define QELSP_PRESENTATION_TERMINALSOURCE_H

#include "TerminalIdentity.h"
#include "TerminalSnapshot.h"

#include <qelservice/Service.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace qelsp
{
// What a source keeps of its start-up attempts and of the terminal they found, as every
// snapshot carries it. Guarded by the source's lock.
struct StartRecord
{
    SERVICE_CODE code = SC_NOT_INITIALISED;
    std::uint64_t attempts = 0;
    std::string biosVersion;
    std::string model;

    // One attempt with this result, and the BIOS version read at it.
    void Attempt(SERVICE_CODE result, const std::string& bios)
    {
        ++attempts;
        code = result;
        biosVersion = bios;
        model = ModelOfBiosVersion(bios);
    }

    // The snapshot's time, versions, model and start-up result.
    void Stamp(const std::string& exporterVersion, TerminalSnapshot& snapshot) const
    {
        snapshot.taken = std::chrono::system_clock::now();
        snapshot.exporterVersion = exporterVersion;
        snapshot.biosVersion = biosVersion;
        snapshot.model = model;
        snapshot.startCode = code;
        snapshot.startAttempts = attempts;
    }
};

// What the exporter reads the terminal through: the service library on the device (Collector),
// or a CIM object manager that runs the provider (CimCollector). Start and Stop are called by
// one thread; the snapshots by any number at once.
class TerminalSource
{
public:
    virtual ~TerminalSource() = default;

    // One attempt to make the terminal readable, unless it already is: SC_OK once it is.
    virtual SERVICE_CODE Start() = 0;
    // The start-up thread's log lines: an attempt that failed with the code, and the start after
    // attempts that failed with `failed` (SC_OK: none did). Empty: the source logs for itself.
    virtual std::string StartFailedLine(SERVICE_CODE code) const = 0;
    virtual std::string StartedLine(SERVICE_CODE failed) const = 0;
    // Ends the reading, after the last scrape.
    virtual void Stop() = 0;

    // Reads the terminal and returns a number that changes whenever what was read differs from
    // what the read before found; the snapshot is built only when the number differs from
    // `known`. Lets a scrape reuse the text made for an equal snapshot.
    virtual std::uint64_t SnapshotIfChanged(std::uint64_t known, TerminalSnapshot& snapshot) = 0;

    TerminalSnapshot Snapshot()
    {
        TerminalSnapshot snapshot;
        SnapshotIfChanged(0, snapshot);  // generations start at 1
        return snapshot;
    }
};
}

#endif
