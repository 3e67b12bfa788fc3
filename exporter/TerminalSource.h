#ifndef QELSP_EXPORTER_TERMINALSOURCE_H
#define QELSP_EXPORTER_TERMINALSOURCE_H

#include "TerminalSnapshot.h"

#include <qelservice/Service.h>

#include <cstdint>
#include <string>

namespace qelsp
{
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
