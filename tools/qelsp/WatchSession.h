#ifndef QELSP_WATCHSESSION_H
#define QELSP_WATCHSESSION_H

#include "QueueingListener.h"
#include "SensorTable.h"
#include "ServiceSession.h"
#include "SignalWatcher.h"
#include "StateChangeQueue.h"

#include <optional>
#include <ostream>
#include <string>

namespace qelsp
{
struct WatchOptions
{
    std::optional<unsigned long> count;  // end after this many changes
    std::optional<double> seconds;       // end after this long
    bool json = false;                   // one JSON object per line instead of text
};

// A service session that can watch sensor state changes. The members are built in the order the
// watch needs them and destroyed in reverse: the signals are blocked before the library starts
// its polling thread, and the listener and queue outlive the library, which is destroyed only
// after the listener has been unregistered.
class WatchSession
{
public:
    explicit WatchSession(const std::string& command);

    ServiceSession& Session() { return m_Session; }

    // Prints each state change as it arrives until the count is reached, the time is up or
    // SIGINT/SIGTERM arrives, then unregisters. Returns the exit status: a failure when the
    // time ran out before the count was reached or the library failed.
    int Watch(const WatchOptions& options, std::ostream& out);

private:
    void Print(const StateChange& change, const SensorCatalog& catalog, const WatchOptions& options,
               std::ostream& out) const;
    int Conclude(StateChangeQueue::Result end, unsigned long seen, const WatchOptions& options) const;

    StateChangeQueue m_Queue;
    SignalWatcher m_Signals;
    QueueingListener m_Listener;
    ServiceSession m_Session;
};
}

#endif
